/* A stand-in for powershell.exe in the Windows tests, found first on PATH.
 *
 * Each run records into the folder named by STANDIN_DIR: its arguments as Windows itself parses
 * the command line (CommandLineToArgvW; UTF-8, each ended by a NUL) in "arguments", its working
 * folder in "cwd", its own path in "program" (so a test knows which of several copies ran), and
 * its process id as a line of "pids". Then it does the words of the file "mode" in order (just
 * "answer" without one), and exits:
 *   answer        prints the file "answer" if there is one, else counters that grow with each run
 *                 (the count of runs is kept in "calls"): two adapters as ConvertTo-Json prints
 *                 them, an array with CRLF line ends
 *   rate R S      prints counters that grow by R bytes received and S sent per second of the
 *                 system's uptime, as "answer" prints them
 *   pid           prints an answer whose received bytes are its own process id
 *   child-output  starts a copy of itself that sleeps holding the output open, its id added to
 *                 "grandchildren"
 *   child-away    the same, with its output elsewhere
 *   flood N       prints N lines of 1 KiB; without end for 0, or until the reader is gone
 *   sleep         sleeps without end
 *   wait          waits for the copies it started
 *   hang          child-away, then sleep
 * The Unix tests' stand-in, a shell script, knows the same words but rate and hang.
 */
#include <windows.h>

/* After windows.h, which it needs. */
#include <shellapi.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

static wchar_t g_dir[MAX_PATH];

static void dirFile(wchar_t *out, size_t size, const wchar_t *name)
{
    _snwprintf(out, size, L"%ls\\%ls", g_dir, name);
    out[size - 1] = 0;
}

static void appendBytes(const wchar_t *name, const char *data, DWORD size, BOOL truncate)
{
    wchar_t path[MAX_PATH];
    dirFile(path, MAX_PATH, name);
    HANDLE file = CreateFileW(path, truncate ? GENERIC_WRITE : FILE_APPEND_DATA,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              truncate ? CREATE_ALWAYS : OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return;
    DWORD written = 0;
    WriteFile(file, data, size, &written, NULL);
    CloseHandle(file);
}

/* Reads a small file into a NUL-ended buffer; the size read, or -1 when it is not there. */
static long readSmall(const wchar_t *name, char *buffer, DWORD capacity)
{
    wchar_t path[MAX_PATH];
    dirFile(path, MAX_PATH, name);
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, NULL,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, NULL);
    if (file == INVALID_HANDLE_VALUE)
        return -1;
    DWORD got = 0;
    ReadFile(file, buffer, capacity - 1, &got, NULL);
    CloseHandle(file);
    buffer[got] = 0;
    return (long)got;
}

static void recordPid(const wchar_t *name)
{
    char line[32];
    int n = snprintf(line, sizeof line, "%lu\n", (unsigned long)GetCurrentProcessId());
    appendBytes(name, line, (DWORD)n, FALSE);
}

static void print(const char *data, DWORD size)
{
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD written = 0;
    while (size > 0) {
        if (!WriteFile(out, data, size, &written, NULL) || written == 0)
            ExitProcess(3); /* the reader is gone */
        data += written;
        size -= written;
    }
}

/* Two adapters' counters as ConvertTo-Json prints them. */
static void printCounters(long long received, long long sent)
{
    char json[512];
    int n = snprintf(json, sizeof json,
                     "[\r\n"
                     "    {\r\n"
                     "        \"ReceivedBytes\":  %lld,\r\n"
                     "        \"SentBytes\":  %lld\r\n"
                     "    },\r\n"
                     "    {\r\n"
                     "        \"ReceivedBytes\":  5,\r\n"
                     "        \"SentBytes\":  7\r\n"
                     "    }\r\n"
                     "]\r\n",
                     received, sent);
    print(json, (DWORD)n);
}

static void printAnswer(void)
{
    /* A verbatim answer may be large: read it whole. */
    wchar_t path[MAX_PATH];
    dirFile(path, MAX_PATH, L"answer");
    HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, NULL);
    if (file != INVALID_HANDLE_VALUE) {
        static char chunk[65536];
        DWORD got = 0;
        while (ReadFile(file, chunk, sizeof chunk, &got, NULL) && got > 0)
            print(chunk, got);
        CloseHandle(file);
        return;
    }

    char text[32];
    long long calls = readSmall(L"calls", text, sizeof text) > 0 ? atoll(text) : 0;
    ++calls;
    int n = snprintf(text, sizeof text, "%lld", calls);
    appendBytes(L"calls", text, (DWORD)n, TRUE);
    printCounters(calls * 1000000, calls * 1000);
}

/* Counters at the given rates per second since the system started. */
static void printRate(long long received, long long sent)
{
    const ULONGLONG ms = GetTickCount64();
    printCounters(received * (long long)ms / 1000, sent * (long long)ms / 1000);
}

#define MAX_CHILDREN 8
static HANDLE g_children[MAX_CHILDREN];
static DWORD g_childCount;

/* A copy of itself that sleeps; with its standard output inherited when holdOutput is set. */
static void startGrandchild(BOOL holdOutput)
{
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(NULL, self, MAX_PATH);
    wchar_t commandLine[MAX_PATH + 32];
    _snwprintf(commandLine, MAX_PATH + 32, L"\"%ls\" --grandchild", self);
    commandLine[MAX_PATH + 31] = 0;
    STARTUPINFOW startup;
    PROCESS_INFORMATION info;
    ZeroMemory(&startup, sizeof startup);
    startup.cb = sizeof startup;
    if (holdOutput) {
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
        startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    }
    if (CreateProcessW(NULL, commandLine, NULL, NULL, holdOutput, 0, NULL, NULL, &startup, &info)) {
        /* Written down before this one goes on, so a test knows of it however soon it ends. */
        char line[32];
        int n = snprintf(line, sizeof line, "%lu\n", (unsigned long)info.dwProcessId);
        appendBytes(L"grandchildren", line, (DWORD)n, FALSE);
        CloseHandle(info.hThread);
        if (g_childCount < MAX_CHILDREN)
            g_children[g_childCount++] = info.hProcess;
        else
            CloseHandle(info.hProcess);
    }
}

/* N lines of 1 KiB, without end for 0; ends the process once the reader is gone. Written a
 * megabyte at a time, as fast as a pipe takes it. */
static void flood(long long lines)
{
    enum { LineBytes = 1024, LinesAtOnce = 1024 };
    static char block[LineBytes * LinesAtOnce];
    for (int i = 0; i < LinesAtOnce; ++i) {
        char *line = block + i * LineBytes;
        memset(line, 'y', LineBytes - 2);
        line[LineBytes - 2] = '\r';
        line[LineBytes - 1] = '\n';
    }
    for (long long done = 0; lines == 0 || done < lines;) {
        long long count = LinesAtOnce;
        if (lines != 0 && lines - done < count)
            count = lines - done;
        print(block, (DWORD)(count * LineBytes));
        done += count;
    }
}

static void printPid(void)
{
    char json[128];
    int n = snprintf(json, sizeof json, "{\"ReceivedBytes\": %lu, \"SentBytes\": 7}",
                     (unsigned long)GetCurrentProcessId());
    print(json, (DWORD)n);
}

int main(void)
{
    DWORD length = GetEnvironmentVariableW(L"STANDIN_DIR", g_dir, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 2;

    int argc = 0;
    wchar_t **argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc == 2 && wcscmp(argv[1], L"--grandchild") == 0)
        Sleep(INFINITE);

    /* Arguments as UTF-8, each ended by a NUL, like printf '%s\0' "$@" on Linux. */
    appendBytes(L"arguments", "", 0, TRUE);
    for (int i = 1; argv && i < argc; ++i) {
        char utf8[65536];
        int n = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8, sizeof utf8, NULL, NULL);
        if (n > 0)
            appendBytes(L"arguments", utf8, (DWORD)n, FALSE); /* n counts the NUL */
    }
    wchar_t cwd[MAX_PATH];
    DWORD cwdLength = GetCurrentDirectoryW(MAX_PATH, cwd);
    char cwdUtf8[MAX_PATH * 3];
    int n =
        WideCharToMultiByte(CP_UTF8, 0, cwd, (int)cwdLength, cwdUtf8, sizeof cwdUtf8, NULL, NULL);
    appendBytes(L"cwd", cwdUtf8, n > 0 ? (DWORD)n : 0, TRUE);
    recordPid(L"pids");
    wchar_t self[MAX_PATH];
    DWORD selfLength = GetModuleFileNameW(NULL, self, MAX_PATH);
    char selfUtf8[MAX_PATH * 3];
    n = WideCharToMultiByte(CP_UTF8, 0, self, (int)selfLength, selfUtf8, sizeof selfUtf8, NULL,
                            NULL);
    appendBytes(L"program", selfUtf8, n > 0 ? (DWORD)n : 0, TRUE);

    char mode[512] = "answer";
    if (readSmall(L"mode", mode, sizeof mode) < 0)
        strcpy(mode, "answer");
    const char *const separators = " \t\r\n";
    for (char *word = strtok(mode, separators); word; word = strtok(NULL, separators)) {
        if (strcmp(word, "answer") == 0) {
            printAnswer();
        } else if (strcmp(word, "rate") == 0) {
            const char *received = strtok(NULL, separators);
            const char *sent = strtok(NULL, separators);
            printRate(received ? atoll(received) : 0, sent ? atoll(sent) : 0);
        } else if (strcmp(word, "pid") == 0) {
            printPid();
        } else if (strcmp(word, "child-output") == 0) {
            startGrandchild(TRUE);
        } else if (strcmp(word, "child-away") == 0) {
            startGrandchild(FALSE);
        } else if (strcmp(word, "flood") == 0) {
            const char *lines = strtok(NULL, separators);
            flood(lines ? atoll(lines) : 0);
        } else if (strcmp(word, "sleep") == 0) {
            Sleep(INFINITE);
        } else if (strcmp(word, "wait") == 0) {
            if (g_childCount > 0)
                WaitForMultipleObjects(g_childCount, g_children, TRUE, INFINITE);
        } else if (strcmp(word, "hang") == 0) {
            startGrandchild(FALSE);
            Sleep(INFINITE);
        }
    }
    return 0;
}
