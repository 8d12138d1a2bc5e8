#pragma once
// Events of plain controls (labels, frames, paint boxes) that the main
// window handles: clicks, double clicks and paints of controls that have no
// signal for them. One filter object runs a handler per watched control and
// event type; a handler returns true when it consumed the event.
#include <functional>
#include <map>
#include <utility>

#include <QEvent>
#include <QObject>

namespace kv {

class TEventHook : public QObject {
public:
    using THandler = std::function<bool(QEvent*)>;
    explicit TEventHook(QObject* parent) : QObject(parent) {}

    void Watch(QObject* target, QEvent::Type type, THandler handler)
    {
        if (!watched_.count(target)) {
            watched_[target] = true;
            target->installEventFilter(this);
            connect(target, &QObject::destroyed, this, [this, target] {
                watched_.erase(target);
                for (auto it = hooks_.begin(); it != hooks_.end();)
                    it = it->first.first == target ? hooks_.erase(it) : std::next(it);
            });
        }
        hooks_[{target, int(type)}] = std::move(handler);
    }

protected:
    bool eventFilter(QObject* target, QEvent* e) override
    {
        const auto it = hooks_.find({target, int(e->type())});
        if (it == hooks_.end())
            return false;
        // A copy: the handler may replace itself.
        const THandler h = it->second;
        return h(e);
    }

private:
    std::map<std::pair<QObject*, int>, THandler> hooks_;
    std::map<QObject*, bool> watched_;
};

} // namespace kv
