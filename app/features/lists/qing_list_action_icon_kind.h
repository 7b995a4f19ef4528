#pragma once

// The glyphs of a list card's action buttons, in this order.
enum class QingListActionIconKind { Delete, Qrcode };
