/* The least a program can do to press a button through ppdev: open the
 * port, claim it, write the press byte, hold 100 ms, write 255, give it
 * back. No settings, no log, no guardian: the yardstick the benchmark sets
 * the real program's start-to-press time beside, in the same run.
 * Usage: minimal_press [NODE]   (default /dev/parport0; any other words are ignored) */
#include <fcntl.h>
#include <linux/ppdev.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

static int write_data(int port, unsigned char byte)
{
    return ioctl(port, PPWDATA, &byte);
}

int main(int argc, char** argv)
{
    const char* node = argc > 1 && strncmp(argv[1], "/dev/", 5) == 0 ? argv[1] : "/dev/parport0";
    const int port = open(node, O_RDWR | O_CLOEXEC);
    if (port < 0 || ioctl(port, PPCLAIM) != 0) {
        perror(node);
        return 1;
    }
    const struct timespec hold = {0, 100 * 1000 * 1000};
    const int pressed = write_data(port, 0xFB) == 0;
    nanosleep(&hold, NULL);
    const int released = write_data(port, 0xFF) == 0;
    ioctl(port, PPRELEASE);
    close(port);
    return pressed && released ? 0 : 1;
}
