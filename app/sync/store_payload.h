#pragma once

#include "commons/json_util.h"
#include "commons/storage/skip_lines.h"
#include "data/catalogue_record_check.h"
#include "sync/record_tally.h"

#include <QString>
#include <optional>
#include <vector>

// One store of a catalogue payload that lists its items by store (the price list's packages, the
// films): {`storeid`, `storename`, <items>}, the id and name kept as received.
template<typename Item>
struct StorePayload
{
    Json storeid;
    Json storename;
    std::vector<Item> items;

    // The stores of a list payload. A store without its items list or that the record check
    // refuses, every item that decodeItem(item, where, lines) → std::optional<Item> refuses, and a
    // store whose every item was refused are left out, each with a skip line of the payload's
    // lines ("<kind>_skipped_more" counts those past their bound), so one broken entry does not
    // cost the rest of the catalogue. tally counts the items and a store refused by its own fields
    // as records, and what was left out as refused.
    template<typename DecodeItem>
    static std::vector<StorePayload> decodeList(const Json &payload, const char *itemsKey, const QString &kind,
                                                DecodeItem decodeItem, RecordTally &tally)
    {
        std::vector<StorePayload> stores;
        SkipLines lines(QStringLiteral("sync"), kind + QStringLiteral("_skipped_more"));
        for (std::size_t s = 0; s < payload.size(); ++s) {
            const Json &item = payload[s];
            if (!item.is_object() || !item.contains(itemsKey) || !item[itemsKey].is_array()) {
                warnSkipped(lines, kind, QStringLiteral("store"), QStringLiteral("no_items_list"), QStringLiteral("store=%1").arg(s));
                tally.refused();
                continue;
            }
            if (const auto reason = CatalogueRecordCheck::refusal(CatalogueRecordCheck::Kind::storeReply, item)) {
                warnSkipped(lines, kind, QStringLiteral("store"), *reason, QStringLiteral("store=%1").arg(s));
                tally.refused();
                continue;
            }
            StorePayload store{item.value("storeid", Json()), item.value("storename", Json()), {}};
            const Json &items = item[itemsKey];
            for (std::size_t i = 0; i < items.size(); ++i) {
                if (auto decoded = decodeItem(items[i], QStringLiteral("store=%1 item=%2").arg(s).arg(i), lines)) {
                    store.items.push_back(std::move(*decoded));
                    tally.taken();
                } else {
                    tally.refused();
                }
            }
            // A store stands for its items: one that lost every item it came with is none.
            if (!items.empty() && store.items.empty()) {
                warnSkipped(lines, kind, QStringLiteral("store"), QLatin1String(itemsKey) + QStringLiteral("_every_record_refused"),
                            QStringLiteral("store=%1").arg(s));
                continue;
            }
            stores.push_back(std::move(store));
        }
        return stores;
    }

    static void warnSkipped(SkipLines &lines, const QString &kind, const QString &what,
                            const CatalogueRecordCheck::Reason &reason, const QString &where)
    {
        // The reason ends the line: it names the refused value, which may hold blanks.
        lines.warn([&] { return QStringLiteral("%1_%2_skipped %3 reason=%4").arg(kind, what, where, reason.text()); });
    }
};
