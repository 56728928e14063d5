#include "game/app/WinMain.h"

int main()
{
    return WinMain();
}
