#pragma once

#include "commons/json_util.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStackedWidget;
class DioClient;
class commonDatas;

// The first screen, and the one every sign-out and ended session returns to. While the start-up
// check decides whether the stored session can simply continue, a splash is shown; a live session
// goes straight on to Home, otherwise the sign-in form is shown.
class Login final : public QWidget
{
    Q_OBJECT
public:
    // msg: a notice shown once after the first frame (why the previous session ended); a blank
    // one shows nothing.
    explicit Login(QString msg = QString(), QWidget *parent = nullptr);
    ~Login() override;

    const QString &message() const { return _msg; }
    bool formShown() const { return _formShown; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    friend class LoginTestPeer;

    // "1" or "0": whether the account records talks, from the first of its three flags that decides.
    static QString _openLuyinFlag(const Json &user);

    // The values a sign-in stores from the account record, all checked before the first write.
    struct AccountValues
    {
        QString shopid;
        QString isemployee;
        QString imagesizePad;
        QString imagesizeDesk;
        QString imagesizeFmDesk;
        QString qingdantype;
        QString fonttype;
        qint64 imagetype = 0;
    };

    // ---- building ----
    void _buildSplash();
    // The form is built when first needed: the splash is what the first frame shows.
    void _ensureForm();
    void _buildForm();
    void _buildFullScreenButton();
    void _updateFullScreenButton();
    void _toggleFullScreen();
    void _placeFullScreenButton();

    // ---- start-up check ----
    QCoro::Task<> _validateLogin();
    QCoro::Task<> _validateLoginSteps();
    static QCoro::Task<> _healStartupState();
    static bool _isInvalidStartupState(const QString &isLogin, const QString &keynumber);
    void _showKickedMessageIfAny();
    QCoro::Task<> _prefillForm(QString keynumber, QString username);
    void _showForm();

    // ---- sign-in ----
    QCoro::Task<> _submitVoid();
    // Empty on success, else why storing failed.
    static QCoro::Task<QString> _persistLoginState(QString password, QString sessionToken, Json user, QString username,
                                                   bool remember);
    static std::optional<AccountValues> _readAccountValues(const Json &user, QString *error);
    static QString _writeAccountValues(const AccountValues &values, const QString &username,
                                       const QString &sessionToken, const QString &openLuyin, bool remember);
    static void _logLoginKeySnapshot(const QString &stage);
    void _showLoginErrorToast(const QString &message);
    void _showAuthNoticeDialog(const QString &message, const QString &title);
    static QCoro::Task<> _deleteErrorImgs();
    void _goHome();

    QString _msg;
    bool _formShown = false;
    bool _remember = true;
    bool _submitting = false; // a sign-in is waiting for its reply
    std::unique_ptr<DioClient> _dioClient;
    commonDatas &_appState;

    QStackedWidget *_pages = nullptr;
    QLineEdit *_keynumberInput = nullptr;
    QLineEdit *_usernameInput = nullptr;
    QLineEdit *_passwordInput = nullptr;
    QCheckBox *_rememberSwitch = nullptr;
    QPushButton *_loginButton = nullptr;
    QPushButton *_fullScreenButton = nullptr;
};
