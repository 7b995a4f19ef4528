#pragma once

#include <QObject>

// Placeholder: the stand-in shop server.
class ShopStandin final : public QObject
{
    Q_OBJECT
public:
    explicit ShopStandin(QObject *parent = nullptr);
};
