#pragma once

// The two looks of a toast bubble: warning (white with a red text) and dark.
enum class AppToastStyle { warning, dark };
