#pragma once

#include <QHash>
#include <QMimeData>
#include <QStringList>

class PipeReader;
struct wl_data_offer;
struct wl_display;

// The data of a drag that another Wayland client offers. It is read from the source once the drag
// is dropped, through pipes (the compositor hands the source the writing end, and the source
// writes the data into it), without waiting for the source: the event loop runs on meanwhile, and
// the data shows what was read once dropRead() is emitted. Before that it holds the types only.
class OfferMimeData : public QMimeData
{
    Q_OBJECT

public:
    // The offer stays the caller's; it must outlive this object's reads.
    OfferMimeData(wl_display *display, wl_data_offer *offer, const QStringList &types);
    ~OfferMimeData() override;

    // The type a drop is accepted for: a URI list first, then text, then a PNG picture; empty
    // when the drag carries none of them.
    QString acceptedType() const;

    // Starts reading what a drop is made of: the URI list, and the PNG picture where the drag
    // carries no list or an empty one; each read ends after a few seconds at most. Call once.
    void readDrop();
    bool isDropRead() const { return m_dropRead; }

    bool hasFormat(const QString &mimeType) const override;
    QStringList formats() const override;

Q_SIGNALS:
    void dropRead();

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    void readNext();
    void received(const QString &mimeType, const QByteArray &data);

    wl_display *m_display;
    wl_data_offer *m_offer;
    QStringList m_types;
    QHash<QString, QByteArray> m_read;
    // The types still to read for the drop, in order, and the read under way.
    QStringList m_toRead;
    PipeReader *m_reader = nullptr;
    bool m_dropRead = false;
};
