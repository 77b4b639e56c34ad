// A GTK 3 window that starts a drag of the URIs it was given when it is pressed, as GNOME's
// file manager and GTK browsers do, for tests that drag onto the notch from a GTK program:
//   gtk_dragsource X Y URI...
//   gtk_dragsource --fullscreen URI...
// It shows a 160 x 100 window at X, Y (or one that covers the screen), prints "ready" once it is
// shown and, after a drag, how it ended ("dropped copy" or "dropped nothing"). It stays until it
// is ended: the target reads the dragged data from it after the drop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtk/gtk.h>
#include <vector>

namespace {

std::vector<gchar *> uris;
bool dragFailed = false;

void sendUris(GtkWidget *, GdkDragContext *, GtkSelectionData *data, guint, guint, gpointer)
{
    gtk_selection_data_set_uris(data, uris.data());
}

void beginDrag(GtkWidget *, GdkDragContext *, gpointer)
{
    dragFailed = false;
}

gboolean noteFailure(GtkWidget *, GdkDragContext *, GtkDragResult, gpointer)
{
    dragFailed = true;
    return FALSE;
}

void endDrag(GtkWidget *, GdkDragContext *, gpointer)
{
    std::printf("dropped %s\n", dragFailed ? "nothing" : "copy");
    std::fflush(stdout);
}

gboolean announce(gpointer)
{
    std::printf("ready\n");
    std::fflush(stdout);
    return G_SOURCE_REMOVE;
}

} // namespace

int main(int argc, char **argv)
{
    gtk_init(&argc, &argv);
    const bool fullscreen = argc >= 2 && std::strcmp(argv[1], "--fullscreen") == 0;
    const int first = fullscreen ? 2 : 3;
    if (argc <= first)
        return 2;
    for (int i = first; i < argc; ++i) {
        gchar *uri = std::strstr(argv[i], "://") ? g_strdup(argv[i])
                                                 : g_filename_to_uri(argv[i], nullptr, nullptr);
        uris.push_back(uri);
    }
    uris.push_back(nullptr);

    GtkWidget *window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "gtk drag source");
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    GtkWidget *area = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), area);
    GtkTargetEntry uriList{const_cast<gchar *>("text/uri-list"), 0, 0};
    gtk_drag_source_set(area, GDK_BUTTON1_MASK, &uriList, 1, GDK_ACTION_COPY);
    g_signal_connect(area, "drag-begin", G_CALLBACK(beginDrag), nullptr);
    g_signal_connect(area, "drag-data-get", G_CALLBACK(sendUris), nullptr);
    g_signal_connect(area, "drag-failed", G_CALLBACK(noteFailure), nullptr);
    g_signal_connect(area, "drag-end", G_CALLBACK(endDrag), nullptr);

    if (fullscreen) {
        gtk_window_fullscreen(GTK_WINDOW(window));
    } else {
        gtk_window_set_default_size(GTK_WINDOW(window), 160, 100);
        gtk_window_move(GTK_WINDOW(window), std::atoi(argv[1]), std::atoi(argv[2]));
    }
    gtk_widget_show_all(window);
    // Once the window is mapped and the first frame drawn.
    g_timeout_add(300, announce, nullptr);
    gtk_main();
    for (gchar *uri : uris)
        g_free(uri);
    return 0;
}
