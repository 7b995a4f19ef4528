#pragma once

#include "features/lists/qingdan_requests.h"

#include <QWidget>
#include <qcoro/qcorotask.h>

class DialogRoute;
class QAction;
class QLabel;
class QLineEdit;

// "录入客户信息": the salesperson enters the phone and name of the customer in front of them. When
// the phone field is left with 11 digits the server is asked whether the customer exists and the
// stored name is filled in. "确定" makes the customer current: an existing one is updated, a new
// one registered first. A lookup counts only for the phone it was made for.
class CustomerForm final : public QWidget
{
    Q_OBJECT
public:
    explicit CustomerForm(QWidget *parent = nullptr);

    static constexpr int kPhoneLength = 11;
    static constexpr int kToastMs = 2000;

    // What the phone field's right end shows: "checking", "none", "error", "exists", "info".
    QString suffixKind() const { return _suffixKind; }
    bool exists() const { return _exists; }
    bool checking() const { return _checking; }
    bool phoneError() const { return _phoneError; }
    void close();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void _validateAndCheckPhone();
    QCoro::Task<> _checkPhoneExists(QString phone);
    QCoro::Task<> _saveCustomerInfo();
    // Shows the saved customer's name and reports the click; the form may be gone by then.
    static void _finishSave(const QString &name, const QString &phone);
    void _toast(const QString &text);
    void _refresh();
    QString _phoneSuffixKind() const;

    QingdanRequests _requests;
    DialogRoute *_route = nullptr;
    QString _fonttype = QStringLiteral("1");
    QLineEdit *_phone = nullptr;
    QLineEdit *_name = nullptr;
    QLabel *_phoneNote = nullptr;
    QAction *_suffix = nullptr;
    QString _suffixKind;
    bool _exists = false;
    bool _checking = false;
    bool _phoneError = false;
    QString _foundPhone;  // the phone the last lookup found
    QString _lookupPhone; // the phone of the newest lookup
    bool _open = true;
};
