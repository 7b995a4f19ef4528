#pragma once

#include <QString>
#include <QStringList>

class QAccessibleInterface;
class QWidget;

// Walks Qt's accessibility tree as a screen reader or a test robot does.
namespace AccessibilityWalk {

// Every visible control under root that a mouse can press but the tree does not offer as one,
// as "Class 'objectName' name: what is wrong": not in the tree, no role with a press action,
// an empty name, or a name that is an identifier ("recordIdle") or a bare number; and every
// picture on its own that the tree shows without a name (a decoration is hidden from it).
QStringList offenders(QWidget *root);

// The first visible interface under root with this name and a press or toggle action; null
// when there is none.
QAccessibleInterface *control(QWidget *root, const QString &name);
// Runs the press (or toggle) action of that control; false when there is none.
bool press(QWidget *root, const QString &name);

// Whether name reads as a code identifier or a bare number rather than words.
bool looksLikeIdentifier(const QString &name);

} // namespace AccessibilityWalk
