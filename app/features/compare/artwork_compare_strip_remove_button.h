#pragma once

#include <QPushButton>
#include <functional>

// "移除" in black on a small white box with corners of radius 4.
class ArtworkCompareStripRemoveButton final : public QPushButton
{
    Q_OBJECT
public:
    ArtworkCompareStripRemoveButton(int fontSize, std::function<void()> onTap, QWidget *parent = nullptr);
};
