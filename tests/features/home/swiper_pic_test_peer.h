#pragma once

#include "features/home/swiper_pic.h"

// Moves the carousel on by one slide at once instead of on its timer.
class SwiperPicTestPeer
{
public:
    static void addActive(SwiperPic &carousel) { carousel._addActive(); }
};
