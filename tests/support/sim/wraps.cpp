// Linker wraps (--wrap=...) that route the Korvel's device nodes and descriptors to the simulator
// and pass everything else to the real calls. glibc may reach open through open64 or the
// fortified __open_2/__open64_2, so all four are covered.
#include "KorvelSim.h"

#include <cstdarg>
#include <fcntl.h>

extern "C" {

// With --wrap=name the linker binds __real_name to the original function, so these need a
// declaration but no definition.
int __real_open(const char* path, int flags, ...);
int __real_open64(const char* path, int flags, ...);
int __real___open_2(const char* path, int flags);
int __real___open64_2(const char* path, int flags);
int __real_ioctl(int fd, unsigned long request, ...);
int __real_close(int fd);
int __real_access(const char* path, int mode);

// O_TMPFILE includes the O_DIRECTORY bit, so all its bits are compared; testing for any of them
// would take a plain directory open for one that carries a mode.
static bool takesMode(int flags)
{
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE;
}

int __wrap_open(const char* path, int flags, ...)
{
    if (korvelsim::sim().isDeviceNode(path))
        return korvelsim::sim().open(path, flags);
    // The caller passes a mode only with O_CREAT or O_TMPFILE. Reading an argument that was not
    // passed is undefined, so otherwise 0 goes on, which the real open ignores.
    mode_t mode = 0;
    if (takesMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return __real_open(path, flags, mode);
}

int __wrap_open64(const char* path, int flags, ...)
{
    if (korvelsim::sim().isDeviceNode(path))
        return korvelsim::sim().open(path, flags);
    mode_t mode = 0;
    if (takesMode(flags)) {
        va_list args;
        va_start(args, flags);
        mode = va_arg(args, mode_t);
        va_end(args);
    }
    return __real_open64(path, flags, mode);
}

// This form has no mode argument at all, so there is nothing to read or forward but the flags.
int __wrap___open_2(const char* path, int flags)
{
    if (korvelsim::sim().isDeviceNode(path))
        return korvelsim::sim().open(path, flags);
    return __real___open_2(path, flags);
}

int __wrap___open64_2(const char* path, int flags)
{
    if (korvelsim::sim().isDeviceNode(path))
        return korvelsim::sim().open(path, flags);
    return __real___open64_2(path, flags);
}

int __wrap_ioctl(int fd, unsigned long request, ...)
{
    va_list args;
    va_start(args, request);
    // Read as a pointer whatever the request is, because the wrapper does not know which argument
    // a request takes; it is handed on unchanged.
    void* arg = va_arg(args, void*);
    va_end(args);
    if (korvelsim::sim().routes(fd))
        return korvelsim::sim().ioctl(fd, request, arg);
    return __real_ioctl(fd, request, arg);
}

int __wrap_close(int fd)
{
    if (korvelsim::sim().routes(fd))
        return korvelsim::sim().close(fd);
    return __real_close(fd);
}

int __wrap_access(const char* path, int mode)
{
    if (korvelsim::sim().isDeviceNode(path))
        return korvelsim::sim().access(path, mode);
    return __real_access(path, mode);
}

} // extern "C"
