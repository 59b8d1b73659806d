/* The few X11 requests the Standalone test needs, done as a window manager and a user would:

     xwindow prepare                  create the window-manager protocol atoms
     xwindow wait TITLE SECONDS       print the id of the shown top-level window named TITLE
     xwindow geometry WINDOW          print "x y width height" of the window on the screen
     xwindow shot WINDOW FILE.png     save the window's pixels, print its count of distinct colours
     xwindow close WINDOW             ask the window to close (WM_DELETE_WINDOW)

   On a bare X server the protocol atoms exist only once some client created them, which a
   window manager does at its start; a toolkit that looks them up without creating them would
   otherwise never recognise the close request. */

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Runs one command per process on the default display: main opens it, picks the command from the
   first argument and returns that command's result as the exit code. The wait command polls the
   root's children by title and prints a window id, which the caller passes back as text to the
   other commands. A failed X request does not stop the program; it shows up as a zero or NULL
   return, which the command turns into a message and exit code 1. */
static int fail(const char* message)
{
    fprintf(stderr, "xwindow: %s\n", message);
    return 1;
}

static int ignoreErrors(Display* display, XErrorEvent* error)
{
    (void)display;
    (void)error;
    /* Xlib ignores this value; what counts is that the handler returns at all, since the default
       one ends the process. */
    return 0;
}

static Window parseWindow(const char* text)
{
    /* Base 0 accepts the 0x form that waitFor prints as well as plain decimal; text without a
       number gives 0. */
    return (Window)strtoul(text, NULL, 0);
}

/* A text property of any type (toolkits store WM_NAME as UTF8_STRING as well as STRING). */
static int propertyIs(Display* display, Window window, Atom property, const char* text)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = NULL;
    int match = 0;
    /* The length is in 32-bit units, so up to 4096 bytes are fetched. A window without the
       property still yields Success but leaves data NULL, hence the second test. */
    if (XGetWindowProperty(display, window, property, 0, 1024, False, AnyPropertyType, &type, &format, &count,
                           &after, &data) == Success &&
        data != NULL)
    {
        /* Format 8 means the data are bytes. Comparing the lengths first keeps memcmp inside both
           strings and makes the match exact: "Synth" does not match "Synth 2". */
        match = format == 8 && count == strlen(text) && memcmp(data, text, count) == 0;
        XFree(data);
    }
    return match;
}

static int hasTitle(Display* display, Window window, const char* title)
{
    return propertyIs(display, window, XInternAtom(display, "_NET_WM_NAME", False), title) ||
           propertyIs(display, window, XA_WM_NAME, title);
}

static int isShown(Display* display, Window window)
{
    XWindowAttributes attributes;
    /* IsViewable means that the window and all its ancestors are mapped. A mapped window still 1
       pixel wide or high does not count as shown. */
    return XGetWindowAttributes(display, window, &attributes) && attributes.map_state == IsViewable &&
           attributes.width > 1 && attributes.height > 1;
}

static Window findShown(Display* display, const char* title)
{
    Window root, parent, *children = NULL, found = 0;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    /* Only direct children of the root are looked at, in stacking order from the bottom, so of two
       windows with the same title the lower one is returned. */
    for (unsigned int i = 0; i < count && found == 0; ++i)
        if (hasTitle(display, children[i], title) && isShown(display, children[i]))
            found = children[i];
    if (children != NULL)
        XFree(children);
    return found;
}

static double now(void)
{
    struct timespec t;
    /* The monotonic clock keeps a change of the system time from shortening or stretching a wait. */
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

static int waitFor(Display* display, const char* title, double seconds)
{
    const double end = now() + seconds;
    /* The test stands at the end, so even a wait of 0 seconds looks once. With the pause of 100
       ms, a wait of 1 second makes about ten looks. */
    do
    {
        Window window = findShown(display, title);
        if (window != 0)
        {
            printf("0x%lx\n", (unsigned long)window);
            return 0;
        }
        struct timespec pause = {0, 100 * 1000 * 1000};
        nanosleep(&pause, NULL);
    } while (now() < end);
    return fail("no shown window with that title");
}

static int geometry(Display* display, Window window)
{
    XWindowAttributes attributes;
    Window child;
    int x = 0, y = 0;
    /* The x and y in the attributes are relative to the parent, so the window's own origin is
       translated to root coordinates instead. */
    if (!XGetWindowAttributes(display, window, &attributes) ||
        !XTranslateCoordinates(display, window, attributes.root, 0, 0, &x, &y, &child))
        return fail("no such window");
    printf("%d %d %d %d\n", x, y, attributes.width, attributes.height);
    return 0;
}

static int compareColours(const void* a, const void* b)
{
    uint32_t x = *(const uint32_t*)a, y = *(const uint32_t*)b;
    /* Gives -1, 0 or 1 as qsort expects: for 3 and 5 it is 0 - 1. */
    return (x > y) - (x < y);
}

static size_t distinctColours(uint32_t* pixels, size_t count)
{
    /* Sorting puts equal colours side by side, so each change between neighbours is a new colour:
       7 3 7 becomes 3 7 7, which counts 1 for the first and 1 for the change. The caller's array
       loses its picture order here. */
    qsort(pixels, count, sizeof *pixels, compareColours);
    size_t distinct = count > 0;
    for (size_t i = 1; i < count; ++i)
        distinct += pixels[i] != pixels[i - 1];
    return distinct;
}

static int writePng(const char* path, const uint32_t* pixels, unsigned width, unsigned height)
{
    FILE* file = fopen(path, "wb");
    if (file == NULL)
        return 0;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, NULL, NULL, NULL);
    png_infop info = png != NULL ? png_create_info_struct(png) : NULL;
    unsigned char* row = malloc((size_t)width * 3);
    /* libpng reports an error by jumping back to this setjmp, which then returns nonzero; ok
       becomes 0 and control goes on to the cleanup below. The NULL checks come first because
       png_jmpbuf needs a valid png. */
    int ok = info != NULL && row != NULL && setjmp(png_jmpbuf(png)) == 0;
    if (ok)
    {
        png_init_io(png, file);
        png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                     PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (unsigned y = 0; y < height; ++y)
        {
            for (unsigned x = 0; x < width; ++x)
            {
                /* A pixel is 0xRRGGBB, so 0x102030 is stored as the bytes 16, 32, 48. */
                uint32_t p = pixels[(size_t)y * width + x];
                row[3 * x] = (unsigned char)(p >> 16);
                row[3 * x + 1] = (unsigned char)(p >> 8);
                row[3 * x + 2] = (unsigned char)p;
            }
            png_write_row(png, row);
        }
        png_write_end(png, NULL);
    }
    free(row);
    png_destroy_write_struct(&png, &info);
    /* fclose stands first so that the file is closed even when ok is 0; it also reports buffered
       data that could not be written. */
    return fclose(file) == 0 && ok;
}

static int shot(Display* display, Window window, const char* path)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes))
        return fail("no such window");
    /* The server refuses this for a window that is not viewable or reaches past the screen's edge,
       and image is then NULL. */
    XImage* image = XGetImage(display, window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height,
                              AllPlanes, ZPixmap);
    if (image == NULL)
        return fail("could not read the window's pixels");
    const unsigned width = (unsigned)image->width, height = (unsigned)image->height;
    uint32_t* pixels = malloc((size_t)width * height * sizeof *pixels);
    if (pixels == NULL)
        return fail("out of memory");
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x)
        {
            /* XGetPixel takes care of the image's byte order and row padding. */
            unsigned long p = XGetPixel(image, (int)x, (int)y);
            unsigned long r = p & image->red_mask, g = p & image->green_mask, b = p & image->blue_mask;
            /* Xvfb at depth 24 gives 8 bits per channel at 16, 8 and 0. */
            pixels[(size_t)y * width + x] =
                (uint32_t)(((r >> 16) & 0xff) << 16 | ((g >> 8) & 0xff) << 8 | (b & 0xff));
        }
    XDestroyImage(image);
    /* The picture has to be written before distinctColours sorts the pixels. */
    const int written = writePng(path, pixels, width, height);
    printf("%zu\n", distinctColours(pixels, (size_t)width * height));
    free(pixels);
    return written ? 0 : fail("could not write the picture");
}

static int requestClose(Display* display, Window window)
{
    XEvent event;
    memset(&event, 0, sizeof event);
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    /* With an empty event mask the server sends the event to the client that created the window,
       whatever events that client selected. */
    if (!XSendEvent(display, window, False, NoEventMask, &event))
        return fail("could not send the close request");
    /* Waits until the server has processed the request, before main closes the connection. Whether
       the window then closes is up to its client, and nothing here waits for that. */
    XSync(display, False);
    return 0;
}

int main(int argc, char** argv)
{
    if (argc < 2)
        return fail("usage: xwindow prepare | wait TITLE SECONDS | geometry WINDOW | shot WINDOW FILE.png "
                    "| close WINDOW");
    Display* display = XOpenDisplay(NULL);
    if (display == NULL)
        return fail("cannot open the display");
    /* A window may vanish between listing and asking; that is "not found", not an abort. */
    XSetErrorHandler(ignoreErrors);
    const char* command = argv[1];
    int result;
    if (strcmp(command, "prepare") == 0)
    {
        /* False tells the server to create the name if it does not exist yet. */
        XInternAtom(display, "WM_PROTOCOLS", False);
        XInternAtom(display, "WM_DELETE_WINDOW", False);
        XInternAtom(display, "WM_TAKE_FOCUS", False);
        XInternAtom(display, "_NET_WM_PING", False);
        XSync(display, False);
        result = 0;
    }
    else if (strcmp(command, "wait") == 0 && argc == 4)
        result = waitFor(display, argv[2], atof(argv[3]));
    else if (strcmp(command, "geometry") == 0 && argc == 3)
        result = geometry(display, parseWindow(argv[2]));
    else if (strcmp(command, "shot") == 0 && argc == 4)
        result = shot(display, parseWindow(argv[2]), argv[3]);
    else if (strcmp(command, "close") == 0 && argc == 3)
        result = requestClose(display, parseWindow(argv[2]));
    else
        result = fail("unknown command or wrong arguments");
    XCloseDisplay(display);
    /* A known command with the wrong number of arguments also ends in the last branch above, so
       result is set on every path. */
    return result;
}
