#pragma once

#include "commons/json_util.h"

#include <functional>

#include <QObject>
#include <QString>
#include <QStringList>
#include <array>
#include <optional>

// The values of commonDatas, apart so that a test process can put them back to their start.
struct commonDatasValues
{
    bool _isFull = false;
    bool _isLocalIndexVideo = false;
    QString _indexVideoUrl;

    std::array<QString, 5> _name;
    std::array<QString, 5> _name_e;
    std::array<qint64, 5> _name_show{-1, -1, -1, -1, -1};
    QStringList _homeMenu2; // parallel to homeMenu2Keys()
    QString _bannertype = QStringLiteral("0");

    QString _routeName;
    bool _isZuopin = false;
    std::optional<qint64> _typeId;
    QString _menuRecommendId;
    qint64 _artWorkCateId = -1;
    bool _isartWorkcate = false;
    qint64 _menuChooseId = -1;
    QString _tertiaryChooseId = QStringLiteral("all");
    Json _storeid = -1;

    bool _isQingdan = false;
    qint64 _qingdanZuopinId = -1;
    bool _isQinDetail = false;
    QString _qingdanid;
    QString _qingdanName;
    bool _qingdanformstatus = false;

    QString _customername;
    double _scrollTop = 0.0;
    double _tertiaryScrollOffset = 0.0;
};

// The app-wide observable state: the navigation context that back buttons follow, the home menu
// configuration, the list context, the current customer and a few flags. Lives on the UI thread
// for the whole process; nothing here persists. Listeners connect to changed(), which every
// setter emits synchronously (see the two exceptions at their setters).
class commonDatas final : public QObject, private commonDatasValues
{
    Q_OBJECT
public:
    // The one process-wide instance, created on first use and never replaced.
    static commonDatas &instance();

    // Keys of the 30 works sub-menus and their show flags, in the order changeHomeMenu2 takes
    // them: name_b, name_b_show, name_m, name_m_show, name_k, name_k_show, name_y, name_y_show,
    // name_b11/name_b_show11 … name_b15/name_b_show15, then name_b16, name_b21 … name_b40, then
    // name_b_show16, name_b_show21 … name_b_show40.
    static const QStringList &homeMenu2Keys();

    // Back to the values of a fresh process, for a test process that runs many tests.
    static void resetForTests();

    // ---- reads ----
    bool isFull() const { return _isFull; }
    bool isLocalIndexVideo() const { return _isLocalIndexVideo; }
    const QString &indexVideoUrl() const { return _indexVideoUrl; }

    // Main home menus, n = 1 … 5 (brand introduction, new products, works, price list, films);
    // out of range gives the initial value.
    QString name(int n) const;
    QString name_e(int n) const;
    qint64 name_show(int n) const;
    // A works sub-menu title or show flag by key ("name_b21", "name_b_show21", …). Show flags hold
    // "-1" until the first menu update, which no reader takes for "1"; unknown keys give "".
    QString homeMenu2(const QString &key) const;
    const QString &bannertype() const { return _bannertype; }

    const QString &routeName() const { return _routeName; }
    bool isZuopin() const { return _isZuopin; }
    // Absent (the empty text) until the first works navigation.
    std::optional<qint64> typeId() const { return _typeId; }
    QString typeIdText() const { return _typeId ? QString::number(*_typeId) : QString(); }
    const QString &menuRecommendId() const { return _menuRecommendId; }
    qint64 artWorkCateId() const { return _artWorkCateId; }
    bool isartWorkcate() const { return _isartWorkcate; }
    qint64 menuChooseId() const { return _menuChooseId; }
    const QString &tertiaryChooseId() const { return _tertiaryChooseId; }
    QString chooseText() const { return {}; }
    // The film store a film page remembers across a visit to the player: a JSON value, since
    // stores are named by numbers or by texts such as "recommend"; -1 when none.
    const Json &storeid() const { return _storeid; }

    bool isQingdan() const { return _isQingdan; }
    qint64 qingdanZuopinId() const { return _qingdanZuopinId; }
    bool isQinDetail() const { return _isQinDetail; }
    const QString &qingdanid() const { return _qingdanid; }
    const QString &qingdanName() const { return _qingdanName; }
    bool qingdanformstatus() const { return _qingdanformstatus; }

    const QString &customername() const { return _customername; }
    double scrollTop() const { return _scrollTop; }
    double tertiaryScrollOffset() const { return _tertiaryScrollOffset; }

    // ---- setters: each stores and then emits changed(), also when the value is the same ----
    void changeFull();
    void changeUnFull();
    void isCheckIndexLocalVideo();
    void isCheckIndexLocalVideo2();
    void changeIndexVideoUrl(const QString &path);
    void changeHomeMenu(const QString &name1, const QString &name_e1, const QString &name2,
                        const QString &name_e2, const QString &name3, const QString &name_e3,
                        const QString &name4, const QString &name_e4, const QString &name5,
                        const QString &name_e5, qint64 name_show1, qint64 name_show2,
                        qint64 name_show3, qint64 name_show4, qint64 name_show5);
    // Stores the works sub-menus (values in homeMenu2Keys() order; missing trailing values keep
    // their stored ones) and does NOT notify: its writers call changeHomeMenu just before it and
    // emit "menuChange" right after it.
    void changeHomeMenu2(const QStringList &values);
    // No reader uses the link: nothing is kept, listeners are still told.
    void changeVrUrl(const QString &link);
    void changeBannerType(const QString &value);
    // Stores the name, reports it to a running talk as its current page, then notifies.
    void changeRouteName(const QString &name);
    // Every route name set here is also reported there (the talk layer's page tracking).
    // Returns true, so a registration can initialise a static.
    static bool setRouteReporter(std::function<void(const QString &)> reporter);
    void changeIsZuopin(bool flag);
    void changeTypeId(qint64 id);
    void changeMenuRecommentId(const QString &id);
    void changeArtWorkCateId(qint64 id);
    void changeartWorkcate(bool flag);
    void changeMenuChooseId(qint64 id);
    void changeTertiaryChooseId(const QString &id);
    // chooseText stays empty whatever the argument; listeners are still told.
    void changeChooseText(const QString &text);
    void changeStoreid(const Json &id);
    void changeIsQindan(bool flag);
    void changeQingdanZuopinId(qint64 id);
    void changeIsQinDetail(bool flag);
    void changeQindanid(const QString &id);
    void changeQindanName(const QString &name);
    // Notifies only when the flag actually changes.
    void changeqingdanformstatus(bool flag);
    void changeCustomerName(const QString &name);
    void changeScrollTop(double offset);
    void changeTertiaryScrollOffset(double offset);
    // Back to a fresh process's navigation context: the list context, the works flags and the
    // route name. A sign-out calls it after the talk has been ended, so the route is not reported
    // as a page; listeners are told once.
    void clearNavigationContext();
    // Back to a fresh process's home menus: no main menu or works sub-menu, the classic banner
    // type. A sign-out calls it, so the next account's Home shows nothing of this shop's menus
    // while its own are on their way; listeners are told once.
    void clearHomeMenu();

Q_SIGNALS:
    void changed();

private:
    static std::function<void(const QString &)> &routeReporter();
    commonDatas();
    void notifyListeners() { Q_EMIT changed(); }
};
