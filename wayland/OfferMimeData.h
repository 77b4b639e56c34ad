#pragma once

#include <QHash>
#include <QMimeData>
#include <QStringList>

struct wl_data_offer;
struct wl_display;

// The data of a drag that another Wayland client offers, read from its source only when asked
// for, each type once: the compositor hands the source one end of a pipe, and the source writes
// the data into it. Reading waits for the source, a few seconds at most.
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

    bool hasFormat(const QString &mimeType) const override;
    QStringList formats() const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QByteArray read(const QString &mimeType) const;

    wl_display *m_display;
    wl_data_offer *m_offer;
    QStringList m_types;
    mutable QHash<QString, QByteArray> m_read;
};
