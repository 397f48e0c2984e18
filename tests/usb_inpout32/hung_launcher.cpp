// hung_launcher: put in the chip keeper's place, a launcher that never
// ends (a wrong file, or one that hangs): the library must give up on it
// within its patience and end it.
#include <windows.h>

int main()
{
    Sleep(600000);
    return 0;
}
