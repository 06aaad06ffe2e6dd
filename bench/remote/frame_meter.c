// Preloaded into the player (LD_PRELOAD) to measure it from the inside
// without a measuring build: counts the frames it presents through
// SDL_GL_SwapWindow and, once BENCH_WARMUP seconds have passed after the
// first frame, takes BENCH_SECONDS seconds of frames and the whole
// process's processor time (every thread: interpreter, network, renderer).
// Then it appends "fps F cpu_ms C frames N seconds S" to BENCH_OUT, saves
// the last frame as a binary PPM to BENCH_SHOT when set, and ends the
// process, so a local game and a remote session are cut the same way.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

typedef void (*swap_fn)(void*);
typedef void (*read_pixels_fn)(int, int, int, int, unsigned, unsigned, void*);
typedef void (*window_size_fn)(void*, int*, int*);

static double now(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

static double cpu_seconds(void) {
    struct rusage u;
    getrusage(RUSAGE_SELF, &u);
    return (double)(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           (double)(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

static double env_seconds(const char* name, double fallback) {
    const char* text = getenv(name);
    return text && *text ? atof(text) : fallback;
}

// The back buffer still holds the frame about to be shown.
static void save_shot(void* window, const char* path) {
    window_size_fn size = (window_size_fn)dlsym(RTLD_DEFAULT, "SDL_GL_GetDrawableSize");
    read_pixels_fn read = (read_pixels_fn)dlsym(RTLD_DEFAULT, "glReadPixels");
    if (!size || !read) return;
    int w = 0, h = 0;
    size(window, &w, &h);
    if (w <= 0 || h <= 0) return;
    unsigned char* pixels = malloc((size_t)w * (size_t)h * 3);
    if (!pixels) return;
    read(0, 0, w, h, 0x1907 /* GL_RGB */, 0x1401 /* GL_UNSIGNED_BYTE */, pixels);
    FILE* out = fopen(path, "wb");
    if (out) {
        fprintf(out, "P6\n%d %d\n255\n", w, h);
        for (int y = h - 1; y >= 0; --y)
            fwrite(pixels + (size_t)y * (size_t)w * 3, 1, (size_t)w * 3, out);
        fclose(out);
    }
    free(pixels);
}

void SDL_GL_SwapWindow(void* window) {
    static swap_fn real;
    static double first, start, start_cpu, warmup, seconds;
    static long frames;
    if (!real) {
        real = (swap_fn)dlsym(RTLD_NEXT, "SDL_GL_SwapWindow");
        warmup = env_seconds("BENCH_WARMUP", 2);
        seconds = env_seconds("BENCH_SECONDS", 10);
        first = now();
    }
    const double t = now();
    if (start == 0 && t - first >= warmup) {
        start = t;
        start_cpu = cpu_seconds();
        frames = 0;
    }
    if (start != 0 && t - start >= seconds) {
        const double cpu = cpu_seconds() - start_cpu;
        const char* shot = getenv("BENCH_SHOT");
        if (shot && *shot) save_shot(window, shot);
        const char* path = getenv("BENCH_OUT");
        FILE* out = path && *path ? fopen(path, "a") : stderr;
        if (out) {
            fprintf(out, "fps %.2f cpu_ms %.3f frames %ld seconds %.2f\n",
                    (double)frames / (t - start), frames ? cpu * 1000.0 / (double)frames : 0.0,
                    frames, t - start);
            if (out != stderr) fclose(out);
        }
        _exit(0);
    }
    real(window);
    if (start != 0) ++frames;
}
