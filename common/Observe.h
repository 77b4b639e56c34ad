#pragma once

#include <QObject>
#include <utility>

// Subscribes handler to an observable property: it is called with the current value at once and
// then with the value after every notification. The connection lives as long as context.
template<typename Source, typename Getter, typename Signal, typename Handler>
QMetaObject::Connection observe(Source *source, Getter getter, Signal changed,
                                const QObject *context, Handler handler)
{
    handler((source->*getter)());
    return QObject::connect(source, changed, context,
                            [source, getter, handler]() { handler((source->*getter)()); });
}

// The same, but every value, the current one included, is delivered on a later pass of the
// event loop of context's thread.
template<typename Source, typename Getter, typename Signal, typename Handler>
QMetaObject::Connection observeQueued(Source *source, Getter getter, Signal changed,
                                      const QObject *context, Handler handler)
{
    QMetaObject::invokeMethod(
        const_cast<QObject *>(context),
        [source, getter, handler]() { handler((source->*getter)()); }, Qt::QueuedConnection);
    return QObject::connect(
        source, changed, context, [source, getter, handler]() { handler((source->*getter)()); },
        Qt::QueuedConnection);
}
