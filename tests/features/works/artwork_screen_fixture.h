#pragma once

// What the works browser's and the level-3 screen's tests set up alike: a shop folder, a shown
// window with a navigator, a recorder of talk clicks, and the writers of the catalogue files.
#include "commons/storage/data_files.h"
#include "commons/storage/shared_helper.h"
#include "commons/ui/navigator.h"
#include "provider/common_datas.h"
#include "support/test_env.h"
#include "features/talk/talk_event_target.h"
#include "features/talk/talk_events.h"
#include "features/works/artwork_work_card.h"
#include "features/works/artwork_works_grid.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QPointer>
#include <QTest>
#include <gtest/gtest.h>

// The card of work id once the grid has built and shown it, or null.
inline ArtworkWorkCard *shownWorkCard(const ArtworkWorksGrid *grid, const QString &id)
{
    ArtworkWorkCard *found = nullptr;
    TestEnv::waitUntil([&] {
        for (QWidget *widget : grid->builtCards()) {
            auto *card = qobject_cast<ArtworkWorkCard *>(widget);
            if (card && jsonText(card->id()) == id && card->isVisible())
                found = card;
        }
        return found != nullptr;
    });
    return found;
}

class ArtworkClickRecorder final : public TalkEventTarget
{
public:
    void trackClick(const QString &action, const Json &, const std::optional<QString> &pageName, const QString &targetId,
                    const QString &targetName, const QString &targetType) override
    {
        clicks << QStringList{action, targetId, targetType, pageName.value_or(QString()), targetName}.join('|');
    }
    QStringList clicks;
};

class ArtworkScreenFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SharedHelper::setString(QStringLiteral("keynumber"), QStringLiteral("shop1"));
        SharedHelper::setString(QStringLiteral("fonttype"), QStringLiteral("1"));
        shop = TestEnv::run(resolveShopDataDirectory());
        window.resize(1440, 900);
        navigator = new Navigator(&window);
        navigator->setGeometry(window.rect());
        Navigator::setGlobal(navigator);
        navigator->push(QStringLiteral("home"), new QWidget);
        window.show();
        TalkEvents::bind(&recorder);
        commonDatas &d = commonDatas::instance();
        d.changeIsZuopin(true);
        // A level-3 screen an earlier test opened may have left its recommendation.
        d.changeMenuRecommentId(QString());
    }
    void TearDown() override
    {
        TalkEvents::unbind(&recorder);
        Navigator::setGlobal(nullptr);
    }

    void writeTree(const Json &value) { TestEnv::writeFile(shop + "/-5images.dat", dumpJson(value).toUtf8()); }
    void writeWorks(const Json &value) { TestEnv::writeFile(shop + "/-6images.dat", dumpJson(value).toUtf8()); }
    // The cover "1000_<id>_cover.jpg" of work id.
    void writeCover(int id)
    {
        QImage image(40, 64, QImage::Format_RGB32);
        image.fill(Qt::darkCyan);
        const QString path = shop + QStringLiteral("/imagedatas/%1/1000_%1_cover.jpg").arg(id);
        QDir().mkpath(QFileInfo(path).path());
        ASSERT_TRUE(image.save(path, "JPG"));
    }
    // The ids of grid items, "_" for an empty cell.
    static QStringList idsOf(const Json &items)
    {
        QStringList ids;
        for (const Json &item : items)
            ids << (item.is_null() ? QStringLiteral("_") : jsonText(item["id"]));
        return ids;
    }
    static void click(QWidget *widget)
    {
        ASSERT_NE(widget, nullptr);
        QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(widget->width() / 2, widget->height() / 2));
    }
    QString currentRoute() const { return navigator->currentRouteName(); }

    QString shop;
    QWidget window;
    QPointer<Navigator> navigator;
    ArtworkClickRecorder recorder;
};
