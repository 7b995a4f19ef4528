#pragma once

#include <QString>
#include <QWidget>
#include <qcoro/qcorotask.h>

class QGridLayout;
class QLabel;
class QPushButton;

// The settings page "详情图设置": image quality ("智能优化" / "原始画质") and image size ("原图尺寸" /
// "全屏展示") of the photo viewer. Choices stay on the page until the dialog's "确定" calls save().
class DetailImageSettingsPanel final : public QWidget
{
    Q_OBJECT
public:
    explicit DetailImageSettingsPanel(QString fontType, QWidget *parent = nullptr);

    QCoro::Task<> save();
    QString displayMode() const { return _displayMode; }
    QString imageSize() const { return _imageSize; }

private:
    QCoro::Task<> _loadSettings();
    void _rebuild();
    QWidget *_settingBlock(const QString &title, const QList<QPushButton *> &options);
    QPushButton *_optionChip(const QString &label, const QString &objectName, std::function<void()> onTap);

    QString _fontType;
    QString _displayMode = QStringLiteral("smart");
    QString _imageSize = QStringLiteral("original");
    QPushButton *_smart = nullptr;
    QPushButton *_original = nullptr;
    QPushButton *_originalSize = nullptr;
    QPushButton *_fullscreen = nullptr;
    QLabel *_qualityWarning = nullptr;
    QLabel *_sizeWarning = nullptr;
};
