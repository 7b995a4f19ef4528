#pragma once

#include "features/works/art_work_layout_settings.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The in-page layout popup of the catalogue and list screens. The host lays it over its stack
// (it follows the parent's size) while its popup flag is set and removes it in onApply/onClose.
// A tap on the dimmed area closes only once the popup is armed, 500 ms after its first frame.
class ArtDialog final : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kPanelWidth = 420;
    static constexpr int kPanelRight = 120;
    static constexpr int kArmDelayMs = 500;

    struct Options
    {
        double top = 80;
        int layoutId = 0;
        ArtWorkLayoutSettings settings;
        std::function<void(const ArtWorkLayoutSettings &)> onApply;
        std::function<void()> onClose;
        bool showTertiaryModeToggle = false;
        bool showTitleToggle = false;
        bool showNavCornerField = false;
    };

    explicit ArtDialog(Options options, QWidget *parent = nullptr);
    ~ArtDialog() override;

    bool isArmed() const { return _armed; }
    QString navAccentHex() const { return _navAccentHex; }
    QString fontType() const { return _fontType; }
    // The corner limit M that the corner field's hint and tip show.
    int navCornerLimitShown() const;

    // Panel top below the anchor: 80 before both are laid out, else the anchor's bottom + 20 in
    // the stack's coordinates.
    static double resolveArtDialogTop(const QWidget *anchor, const QWidget *stack);
    // "13" for a whole value, else one decimal ("13.5").
    static QString formatTitleFontSize(double value);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildPanel();
    QLineEdit *field(const QString &label, const QString &hint, const QString &tip, const char *objectName,
                     const QString &text, class QBoxLayout *into, QLabel **tipLabel = nullptr);
    void segmentedPair(const QString &label, const QString &tip, const QString &left, const QString &right,
                       const char *leftName, const char *rightName, std::function<bool()> value,
                       std::function<void(bool)> set, class QBoxLayout *into);
    void refreshSegments();
    void refreshCornerHint();
    void refreshSwatch();
    void startArming();
    void onBarrierTap();
    void openNavColorPicker();
    void onConfirm();
    QFont popupFont(int pixelSize, QFont::Weight weight = QFont::Normal) const;
    void loadFont();
    void placePanel();

    Options _options;
    QFrame *_panel = nullptr;
    QLineEdit *_columnsCtrl = nullptr;
    QLineEdit *_coverWCtrl = nullptr;
    QLineEdit *_coverHCtrl = nullptr;
    QLineEdit *_titleFontCtrl = nullptr;
    QLineEdit *_navCornerCtrl = nullptr;
    QLabel *_navCornerTip = nullptr;
    QPushButton *_swatch = nullptr;
    bool _showTitle = true;
    QString _tertiaryListMode;
    QString _navAccentHex;
    QString _fontType = QStringLiteral("1");
    bool _armed = false;
    bool _firstShown = false;
    QTimer *_armTimer = nullptr;
    QList<std::function<void()>> _segmentRefreshers;
};
