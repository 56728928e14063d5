#include "game/app/program/WinMain.h"

int main()
{
#ifdef TV_TEST_CONFIGURATION
    return WinMain(TV_TEST_CONFIGURATION);
#else
    return WinMain();
#endif
}
