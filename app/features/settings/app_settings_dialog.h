#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class DetailImageSettingsPanel;
class NavFontSettingsPanel;
class QLabel;
class QPushButton;
class QVBoxLayout;

enum class AppSettingsTab { detailImage, cache, animation, navFont };

// A tab of the settings dialog: its sidebar label and the header's two lines.
struct AppSettingsTabSpec
{
    AppSettingsTab tab;
    QString label;
    QString title;
    QString subtitle;
};

// The one settings dialog: a card with a header, a sidebar of four tabs ("详情图设置", "缓存设置",
// "动效设置", "导航字体设置") and the page of the chosen tab. "确定" saves and closes on the detail-image
// and navigation-font tabs; the header's close and a click on the barrier close without saving.
class AppSettingsDialog final : public QWidget
{
    Q_OBJECT
public:
    static inline const QString kRouteName = QStringLiteral("appSettings");
    static const QList<AppSettingsTabSpec> &tabSpecs();

    explicit AppSettingsDialog(QWidget *parent = nullptr);

    // Shows the dialog over the current screen; completes when it has been closed.
    static QCoro::Task<> _present(QWidget *context);

    AppSettingsTab tab() const { return _tab; }
    void selectTab(AppSettingsTab tab);
    QString fontType() const { return _fontType; }
    // The card's size in a window of the given size.
    static QSize cardSize(const QSize &window);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool _showConfirm() const { return _tab == AppSettingsTab::detailImage || _tab == AppSettingsTab::navFont; }
    QCoro::Task<> _onConfirm();

    const AppSettingsTabSpec &_current() const;
    void _loadFont();
    void _rebuild();
    QWidget *_buildPanel();
    void _close();
    void _fitToWindow();

    AppSettingsTab _tab = AppSettingsTab::detailImage;
    QString _fontType = QStringLiteral("1");
    QPointer<DetailImageSettingsPanel> _detailImage;
    QPointer<NavFontSettingsPanel> _navFont;

    QLabel *_title = nullptr;
    QLabel *_subtitle = nullptr;
    QList<QPushButton *> _navItems;
    QVBoxLayout *_contentLayout = nullptr;
    QPointer<QWidget> _panel;
    QPushButton *_confirm = nullptr;
    QWidget *_confirmRow = nullptr;
    QPointer<QWidget> _watchedWindow;
};
