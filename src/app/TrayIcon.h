#pragma once

#include "state/TrayBridge.h"

#include <QColor>
#include <QIcon>
#include <QRect>

namespace quorix {

// The tray's picture of a TrayIconState: the program's icon as it is (Idle), with a small green dot
// in its lower right corner (Renting), or with an amber disc holding a "!" there (NeedsAttention).
// Every frame is painted for the size and device pixel ratio it is asked for, so the badge stays sharp
// in every tray, at 100 % as at 250 %.
QIcon badgedTrayIcon(const QIcon& base, TrayIconState state);

// The sizes a tray host may ask for (and the ones a host that takes a list of frames is given).
inline constexpr int kTrayIconSizes[] = {16, 20, 24, 32, 40, 48, 64};

// Where the badge sits in a frame of side pixels (device pixels), and its colour. Empty for Idle.
QRect trayBadgeRect(int side, TrayIconState state);
QColor trayBadgeColour(TrayIconState state);

} // namespace quorix
