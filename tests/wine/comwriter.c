/* A point-of-sale program's display output at its smallest: opens a COM
 * port, sets its line, writes the given bytes and closes it.
 *
 *   comwriter PORT SPEED FLOW HEX
 *
 * FLOW is none or rtscts; HEX is the bytes, two hex digits each. Exit status
 * 0 when every byte was written; otherwise one line on standard error naming
 * the call that failed and the system's error code. */
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int Fail(const char* call) {
    fprintf(stderr, "comwriter: %s failed (%lu)\n", call, (unsigned long)GetLastError());
    return 1;
}

static int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

int main(int argc, char** argv) {
    if (argc != 5 || (strcmp(argv[3], "none") != 0 && strcmp(argv[3], "rtscts") != 0)) {
        fprintf(stderr, "usage: comwriter PORT SPEED none|rtscts HEX\n");
        return 2;
    }
    const size_t digits = strlen(argv[4]);
    if (digits % 2 != 0) {
        fprintf(stderr, "comwriter: odd number of hex digits\n");
        return 2;
    }
    unsigned char* bytes = malloc(digits / 2 + 1);
    if (!bytes)
        return 1;
    for (size_t i = 0; i < digits / 2; ++i) {
        const int high = HexDigit(argv[4][2 * i]);
        const int low = HexDigit(argv[4][2 * i + 1]);
        if (high < 0 || low < 0) {
            fprintf(stderr, "comwriter: not a hex digit in the bytes\n");
            return 2;
        }
        bytes[i] = (unsigned char)(high * 16 + low);
    }

    char name[64];
    snprintf(name, sizeof name, "\\\\.\\%s", argv[1]);
    HANDLE port = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, NULL, OPEN_EXISTING, 0, NULL);
    if (port == INVALID_HANDLE_VALUE)
        return Fail("CreateFile");

    DCB line;
    memset(&line, 0, sizeof line);
    line.DCBlength = sizeof line;
    if (!GetCommState(port, &line))
        return Fail("GetCommState");
    line.BaudRate = (DWORD)strtoul(argv[2], NULL, 10);
    line.ByteSize = 8;
    line.Parity = NOPARITY;
    line.StopBits = ONESTOPBIT;
    line.fBinary = TRUE;
    line.fOutX = FALSE;
    line.fInX = FALSE;
    line.fDtrControl = DTR_CONTROL_ENABLE;
    const int rtscts = strcmp(argv[3], "rtscts") == 0;
    line.fOutxCtsFlow = rtscts;
    line.fRtsControl = rtscts ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    if (!SetCommState(port, &line))
        return Fail("SetCommState");

    COMMTIMEOUTS timeouts;
    memset(&timeouts, 0, sizeof timeouts);
    timeouts.WriteTotalTimeoutConstant = 10000;
    if (!SetCommTimeouts(port, &timeouts))
        return Fail("SetCommTimeouts");

    DWORD written = 0;
    if (!WriteFile(port, bytes, (DWORD)(digits / 2), &written, NULL))
        return Fail("WriteFile");
    if (written != digits / 2) {
        fprintf(stderr, "comwriter: wrote %lu of %lu bytes\n", (unsigned long)written,
                (unsigned long)(digits / 2));
        return 1;
    }
    if (!CloseHandle(port))
        return Fail("CloseHandle");
    free(bytes);
    return 0;
}
