#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class QLabel;
class QPushButton;

// The prompt that a newer version must be installed. It offers to open the download address and
// has no way to close it: no close button, Escape is swallowed, and Home pushes it on a barrier
// that ignores clicks.
class ForceUpdateDialog final : public QWidget
{
    Q_OBJECT
public:
    enum class Phase { idle, failed };
    using UrlOpener = std::function<void(const QString &url)>;

    static inline const QString kTitle = QStringLiteral("发现新版本");
    static inline const QString kUpdateLabel = QStringLiteral("前往更新");
    static inline const QString kRetryLabel = QStringLiteral("重试");
    static inline const QString kBrowserLabel = QStringLiteral("用浏览器打开");
    static inline const QString kNoAddressText = QStringLiteral("未配置下载地址，无法更新");

    ForceUpdateDialog(QString versionMac, QString url, QString message, UrlOpener onOpenUrl, QWidget *parent = nullptr);

    Phase phase() const { return _phase; }
    QString phaseMessage() const { return _phaseMessage; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void _startUpdate();

    void _rebuild();

    QString _versionMac;
    QString _url;
    QString _message;
    UrlOpener _onOpenUrl;
    Phase _phase = Phase::idle;
    QString _phaseMessage;

    QLabel *_error = nullptr;
    QPushButton *_primary = nullptr;
    QPushButton *_browser = nullptr;
};
