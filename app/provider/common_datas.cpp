/*
 * Implements the app-wide observable state. The values live in the commonDatasValues base, and the
 * setters write a field and then emit changed(). The works sub-menus are stored as a list parallel
 * to the static key list, so each lookup goes through the key's index. The clearing methods copy
 * chosen fields from a default-built commonDatasValues, so the defaults are defined in one place.
 * A route name also goes to an optional process-wide reporter before listeners are told.
 */
#include "provider/common_datas.h"


namespace {

// Produces 60 keys: 8 from the four letters, 10 from 11–15, then 21 titles (b16, b21–b40) and 21
// flags (show16, show21–show40) as two separate runs. The position of each key is the index that
// the values given to changeHomeMenu2 use.
QStringList buildHomeMenu2Keys()
{
    QStringList keys;
    for (const char *k : {"b", "m", "k", "y"})
        keys << QStringLiteral("name_%1").arg(QLatin1String(k))
             << QStringLiteral("name_%1_show").arg(QLatin1String(k));
    for (int i = 11; i <= 15; ++i)
        keys << QStringLiteral("name_b%1").arg(i) << QStringLiteral("name_b_show%1").arg(i);
    keys << QStringLiteral("name_b16");
    for (int i = 21; i <= 40; ++i)
        keys << QStringLiteral("name_b%1").arg(i);
    keys << QStringLiteral("name_b_show16");
    for (int i = 21; i <= 40; ++i)
        keys << QStringLiteral("name_b_show%1").arg(i);
    return keys;
}

// A plain substring test: "name_b_show16" is a flag and "name_b16" is a title.
bool isShowKey(const QString &key) { return key.contains(QLatin1String("_show")); }

// The works sub-menus of a fresh process: no titles, every show flag -1.
QStringList freshHomeMenu2()
{
    // Every flag starts as "-1" and every title as "", giving one value per key.
    QStringList values;
    for (const QString &key : commonDatas::homeMenu2Keys())
        values << (isShowKey(key) ? QStringLiteral("-1") : QString());
    return values;
}

} // namespace

commonDatas &commonDatas::instance()
{
    // Lives until the process ends; listeners may still be connected from screens at exit.
    static commonDatas *state = new commonDatas();
    return *state;
}

const QStringList &commonDatas::homeMenu2Keys()
{
    // Built on the first call and then shared for the rest of the process.
    static const QStringList keys = buildHomeMenu2Keys();
    return keys;
}

commonDatas::commonDatas() { _homeMenu2 = freshHomeMenu2(); }

void commonDatas::resetForTests()
{
    commonDatas &state = instance();
    // Assigning a default commonDatasValues through the base reference resets every stored field
    // at once. That default leaves _homeMenu2 empty, so it is refilled afterwards to keep it
    // parallel to the keys.
    static_cast<commonDatasValues &>(state) = commonDatasValues();
    state._homeMenu2 = freshHomeMenu2();
}

void commonDatas::clearHomeMenu()
{
    // Only the menu fields are copied; the navigation and list context stay as they are.
    const commonDatasValues fresh;
    _name = fresh._name;
    _name_e = fresh._name_e;
    _name_show = fresh._name_show;
    _homeMenu2 = freshHomeMenu2();
    _bannertype = fresh._bannertype;
    notifyListeners();
}

void commonDatas::clearNavigationContext()
{
    const commonDatasValues fresh;
    _isQingdan = fresh._isQingdan;
    _isQinDetail = fresh._isQinDetail;
    _qingdanZuopinId = fresh._qingdanZuopinId;
    _qingdanid = fresh._qingdanid;
    _qingdanName = fresh._qingdanName;
    _isZuopin = fresh._isZuopin;
    _isartWorkcate = fresh._isartWorkcate;
    _routeName = fresh._routeName;
    notifyListeners();
}

// n maps to index n - 1, so name(3) reads index 2. Values such as 0 or 6 give "" (or -1 for the
// show flags).
QString commonDatas::name(int n) const { return n >= 1 && n <= 5 ? _name[n - 1] : QString(); }
QString commonDatas::name_e(int n) const { return n >= 1 && n <= 5 ? _name_e[n - 1] : QString(); }
qint64 commonDatas::name_show(int n) const { return n >= 1 && n <= 5 ? _name_show[n - 1] : -1; }

QString commonDatas::homeMenu2(const QString &key) const
{
    // An unknown key has index -1 and gives "". A known key's index is always valid because
    // _homeMenu2 is kept at the keys' length.
    const qsizetype i = homeMenu2Keys().indexOf(key);
    return i < 0 ? QString() : _homeMenu2.at(i);
}

void commonDatas::changeFull()
{
    _isFull = true;
    notifyListeners();
}

void commonDatas::changeUnFull()
{
    _isFull = false;
    notifyListeners();
}

void commonDatas::isCheckIndexLocalVideo()
{
    _isLocalIndexVideo = true;
    notifyListeners();
}

void commonDatas::isCheckIndexLocalVideo2()
{
    _isLocalIndexVideo = false;
    notifyListeners();
}

void commonDatas::changeIndexVideoUrl(const QString &path)
{
    _indexVideoUrl = path;
    notifyListeners();
}

void commonDatas::changeHomeMenu(const QString &name1, const QString &name_e1, const QString &name2,
                                 const QString &name_e2, const QString &name3, const QString &name_e3,
                                 const QString &name4, const QString &name_e4, const QString &name5,
                                 const QString &name_e5, qint64 name_show1, qint64 name_show2,
                                 qint64 name_show3, qint64 name_show4, qint64 name_show5)
{
    _name = {name1, name2, name3, name4, name5};
    _name_e = {name_e1, name_e2, name_e3, name_e4, name_e5};
    _name_show = {name_show1, name_show2, name_show3, name_show4, name_show5};
    notifyListeners();
}

void commonDatas::changeHomeMenu2(const QStringList &values)
{
    // Only the overlapping part is written. 40 values replace the first 40 entries and the last 20
    // keep their stored text; extra values are ignored.
    const qsizetype n = std::min(values.size(), _homeMenu2.size());
    for (qsizetype i = 0; i < n; ++i)
        _homeMenu2[i] = values.at(i);
}

void commonDatas::changeVrUrl(const QString &link)
{
    Q_UNUSED(link);
    notifyListeners();
}

void commonDatas::changeBannerType(const QString &value)
{
    _bannertype = value;
    notifyListeners();
}

std::function<void(const QString &)> &commonDatas::routeReporter()
{
    // Empty until setRouteReporter fills it; changeRouteName checks for that before calling it.
    static std::function<void(const QString &)> reporter;
    return reporter;
}

bool commonDatas::setRouteReporter(std::function<void(const QString &)> reporter)
{
    routeReporter() = std::move(reporter);
    return true;
}

void commonDatas::changeRouteName(const QString &name)
{
    _routeName = name;
    // The reporter runs with the stored name before any listener is notified.
    if (routeReporter())
        routeReporter()(name);
    notifyListeners();
}

void commonDatas::changeIsZuopin(bool flag)
{
    _isZuopin = flag;
    notifyListeners();
}

void commonDatas::changeTypeId(qint64 id)
{
    _typeId = id;
    notifyListeners();
}

void commonDatas::changeMenuRecommentId(const QString &id)
{
    _menuRecommendId = id;
    notifyListeners();
}

void commonDatas::changeArtWorkCateId(qint64 id)
{
    _artWorkCateId = id;
    notifyListeners();
}

void commonDatas::changeartWorkcate(bool flag)
{
    _isartWorkcate = flag;
    notifyListeners();
}

void commonDatas::changeMenuChooseId(qint64 id)
{
    _menuChooseId = id;
    notifyListeners();
}

void commonDatas::changeTertiaryChooseId(const QString &id)
{
    _tertiaryChooseId = id;
    notifyListeners();
}

void commonDatas::changeChooseText(const QString &text)
{
    Q_UNUSED(text);
    notifyListeners();
}

void commonDatas::changeStoreid(const Json &id)
{
    _storeid = id;
    notifyListeners();
}

void commonDatas::changeIsQindan(bool flag)
{
    _isQingdan = flag;
    notifyListeners();
}

void commonDatas::changeQingdanZuopinId(qint64 id)
{
    _qingdanZuopinId = id;
    notifyListeners();
}

void commonDatas::changeIsQinDetail(bool flag)
{
    _isQinDetail = flag;
    notifyListeners();
}

void commonDatas::changeQindanid(const QString &id)
{
    _qingdanid = id;
    notifyListeners();
}

void commonDatas::changeQindanName(const QString &name)
{
    _qingdanName = name;
    notifyListeners();
}

void commonDatas::changeqingdanformstatus(bool flag)
{
    // The only setter that compares with the stored value first, so repeating the same flag emits
    // nothing.
    if (flag == _qingdanformstatus)
        return;
    _qingdanformstatus = flag;
    notifyListeners();
}

void commonDatas::changeCustomerName(const QString &name)
{
    _customername = name;
    notifyListeners();
}

void commonDatas::changeScrollTop(double offset)
{
    _scrollTop = offset;
    notifyListeners();
}

void commonDatas::changeTertiaryScrollOffset(double offset)
{
    _tertiaryScrollOffset = offset;
    notifyListeners();
}
