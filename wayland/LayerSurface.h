#pragma once

#include <QMimeData>
#include <QObject>
#include <QPointF>
#include <QRect>
#include <QRegion>
#include <memory>
#include <optional>

class OfferMimeData;
class QSocketNotifier;
struct wl_display;

// A surface of the app's own on the Wayland compositor, on the layer shell's overlay layer at the
// top of an output, that takes the pointer and drags there in place of a window the compositor
// will not let them reach. It draws nothing (its one buffer is transparent), never takes the
// keyboard and reserves no room; the compositor places it below other surfaces' exclusive zones.
// It has a connection of its own to the compositor, read when the event loop finds data on it:
// at rest it costs no wake-up. Positions are in the surface's own coordinates.
class LayerSurface : public QObject
{
    Q_OBJECT

public:
    // A surface on the compositor that WAYLAND_DISPLAY names, hidden; null where there is none,
    // or it lacks the layer shell, a seat or drags.
    static std::unique_ptr<LayerSurface> create(QObject *parent = nullptr);
    ~LayerSurface() override;

    // Its size, and its top-left corner from the top-left corner of the part of the output that
    // other surfaces leave free.
    void setPlacement(const QRect &placement);
    QRect placement() const { return m_placement; }
    // The output it goes on: the one of that name, or else the one whose top-left corner lies at
    // that place in the compositor's layout; the compositor's pick (the focused output) where
    // none is.
    void setOutput(const QString &name, std::optional<QPoint> position = std::nullopt);
    // Where it takes the pointer and drags; nowhere when empty.
    void setInputRegion(const QRegion &region);
    QRegion inputRegion() const { return m_inputRegion; }
    void setVisible(bool visible);
    bool isVisible() const { return m_visible; }

    // Whether a drag is over the surface now.
    bool isDragging() const;
    // Takes the drag over the surface with the copy action, or refuses it.
    void acceptDrag(bool accepted);
    // Tells the drag's source that the drop has been read (taken) or was refused; call once
    // after dropped().
    void finishDrop(bool taken);

Q_SIGNALS:
    void pointerEntered(QPointF position);
    void pointerMoved(QPointF position);
    void pointerLeft();
    void buttonChanged(Qt::MouseButton button, bool pressed);
    // data lives until the drag has left or its drop is finished; until the drop, it holds the
    // drag's types only.
    void dragEntered(QPointF position, const QMimeData *data);
    void dragMoved(QPointF position);
    void dragLeft();
    // A drop, once its data has been read from the source (which the event loop goes on
    // meanwhile): the data given at the drag's entry holds it now.
    void dropped();

private:
    struct Output;
    struct Globals;
    struct Listeners;
    explicit LayerSurface(wl_display *display, std::unique_ptr<Globals> globals, QObject *parent);

    void dispatch();
    void flush();
    void disconnected();
    static void watchPlacement(Globals &globals, Output &output);
    struct wl_output *chosenOutput() const;
    void createSurface();
    void destroySurface();
    void configure(uint32_t serial, uint32_t width, uint32_t height);
    void attachBuffer();
    void applyPlacement();
    void applyInputRegion();
    void dropDataRead();
    void endDrag();

    wl_display *m_display;
    std::unique_ptr<Globals> m_globals;
    QSocketNotifier *m_notifier = nullptr;
    QString m_outputName;
    std::optional<QPoint> m_outputPosition;
    QRect m_placement;
    QRegion m_inputRegion;
    bool m_visible = false;
    bool m_configured = false;
    QSize m_bufferSize;
    // The drag over the surface: its offer, the serial of its entry, and its data.
    struct wl_data_offer *m_dragOffer = nullptr;
    uint32_t m_dragSerial = 0;
    uint32_t m_dragAction = 0;
    // Whether it was dropped: its data is being read, or waits for the drop to be finished.
    bool m_dropping = false;
    std::unique_ptr<OfferMimeData> m_dragData;
};
