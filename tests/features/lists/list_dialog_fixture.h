#pragma once

#include "commons/ui/navigator.h"
#include "features/compare/artwork_compare_add_list.h"
#include "support/test_env.h"
#include "support/toast_capture.h"
#include "features/lists/order_dialog_row.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <gtest/gtest.h>

// A window with a navigator whose page stands for the viewer ("picLook"), over which the list
// dialogs open as the compare pane opens them; widgets are found by object name.
template<typename Base>
class ListDialogFixture : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        window.resize(1280, 800);
        navigator = new Navigator(&window);
        auto *layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(navigator);
        Navigator::setGlobal(navigator);
        page = new QWidget;
        navigator->push(QStringLiteral("picLook"), page);
        window.show();
    }
    void TearDown() override
    {
        Navigator::setGlobal(nullptr);
        Base::TearDown();
    }

    // Opens the chooser of the stored list mode for a work; the dialog's route name is its type.
    void openChooser(const Json &workId, const char *expectedRoute)
    {
        TestEnv::run(ArtworkCompareAddList::open(page, workId));
        ASSERT_EQ(navigator->currentRouteName(), expectedRoute);
    }
    // The newest visible widget of that name.
    template<typename T = QWidget>
    T *find(const QString &name) const
    {
        QList<T *> all = window.findChildren<T *>(name);
        for (auto it = all.rbegin(); it != all.rend(); ++it) {
            if ((*it)->isVisible())
                return *it;
        }
        return nullptr;
    }
    void tap(const QString &name)
    {
        QWidget *w = find(name);
        ASSERT_NE(w, nullptr) << name.toStdString();
        QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center());
    }
    QList<OrderDialogRow *> rowWidgets() const
    {
        QList<OrderDialogRow *> shown;
        for (OrderDialogRow *row : window.findChildren<OrderDialogRow *>()) {
            if (!row->isHidden())
                shown << row;
        }
        std::sort(shown.begin(), shown.end(), [](QWidget *a, QWidget *b) { return a->y() < b->y(); });
        return shown;
    }
    // "name|n个作品" of each row, top to bottom.
    QStringList rows() const
    {
        QStringList out;
        for (OrderDialogRow *row : rowWidgets())
            out << row->name() + u'|' + row->findChild<QLabel *>(QStringLiteral("orderDialogRowCount"))->text();
        return out;
    }
    QStringList toasts() const { return ToastCapture::texts(&window); }

    QWidget window;
    QPointer<Navigator> navigator;
    QPointer<QWidget> page;
};
