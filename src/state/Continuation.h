#pragma once

#include "service/ApiError.h"

#include <QFuture>
#include <QObject>
#include <QPointer>

#include <exception>
#include <functional>
#include <type_traits>

namespace quorix {

// The context object of every continuation of the program's pages and objects. Qt 6.4 asserts when
// a continuation's context dies before its future completes, and a page may be destroyed with
// requests in flight; so continuations run in this process-lifetime object and check a guarded
// pointer to their owner instead (see Continuation below).
QObject* continuationContext();

// A failure as the error type a continuation's caller handles: one of that type as it is; else the
// type's own conversion when it has one (a static from(const std::exception&)); else that type made
// from the failure's what(). An ApiError continuation so sees anything unexpected as Failed.
template <typename Error> Error failureAs(const std::exception& error)
{
    if (const auto* same = dynamic_cast<const Error*>(&error))
        return *same;
    if constexpr (requires { Error::from(error); })
        return Error::from(error);
    else
        return Error(QString::fromUtf8(error.what()));
}

// An owner is mounted while it exists and, when it has isMounted(), while that says so (a page's
// state is disposed before it is destroyed).
template <typename Owner> bool isMounted(const QPointer<Owner>& owner)
{
    if constexpr (requires(const Owner& o) { o.isMounted(); })
        return owner && owner->isMounted();
    else
        return !owner.isNull();
}

// The steps after one request of an owner that may go before the request completes:
//
//     Continuation(ApiClient::getUserProfit(), this)
//         .onValue([](DashboardPageState& self, double profit) { ... })
//         .onFailure([](const ApiError& error, DashboardPageState* self) { ... })
//         .run();
//
// The failure's type is the request's own: ApiError for the service's calls (the default), another
// for requests that fail otherwise (Continuation<QByteArray, ImageSlot, PictureError>(...)).
// - onValue runs only while the owner is mounted; what it throws counts as a failure.
// - onFailure always runs, so a failure is logged even after the page went; the owner is passed
//   only while mounted, else null.
// - onCanceled (a request that ends without value or error) runs likewise; by default nothing happens.
// - finally runs last, after any of them, only while the owner is mounted.
// Cancellation is handled before failures because Qt 6.4's onFailed passes a cancelled future on as
// a finished one; in this order the chain behaves the same on 6.4 and later versions.
template <typename T, typename Owner> struct ValueStepOf
{
    using type = std::function<void(Owner&, const T&)>;
};
template <typename Owner> struct ValueStepOf<void, Owner>
{
    using type = std::function<void(Owner&)>;
};

template <typename T, typename Owner, typename Error = ApiError> class Continuation final
{
public:
    using ValueStep = typename ValueStepOf<T, Owner>::type;
    using FailureStep = std::function<void(const Error&, Owner*)>;
    using CancelStep = std::function<void(Owner*)>;
    using FinalStep = std::function<void(Owner&)>;

    Continuation(QFuture<T> future, Owner* owner)
        : _future(std::move(future))
        , _owner(owner)
    {
    }

    Continuation& onValue(ValueStep step)
    {
        _value = std::move(step);
        return *this;
    }
    Continuation& onFailure(FailureStep step)
    {
        _failure = std::move(step);
        return *this;
    }
    Continuation& onCanceled(CancelStep step)
    {
        _canceled = std::move(step);
        return *this;
    }
    QFuture<void> finally(FinalStep step)
    {
        _finally = std::move(step);
        return run();
    }

    // Starts the chain; the returned future completes once every step that applies has run.
    QFuture<void> run()
    {
        QObject* context = continuationContext();
        const QPointer<Owner> owner(_owner);
        const auto mounted = [owner]() -> Owner* { return isMounted(owner) ? owner.data() : nullptr; };
        QFuture<void> valueDone;
        if constexpr (std::is_void_v<T>) {
            valueDone = _future.then(context, [mounted, step = _value] {
                if (Owner* self = mounted(); self && step)
                    step(*self);
            });
        } else {
            valueDone = _future.then(context, [mounted, step = _value](const T& value) {
                if (Owner* self = mounted(); self && step)
                    step(*self, value);
            });
        }
        QFuture<void> settled = valueDone
                                    .onCanceled(context,
                                                [mounted, step = _canceled] {
                                                    if (step)
                                                        step(mounted());
                                                })
                                    .onFailed(context, [mounted, step = _failure](const std::exception& error) {
                                        if (step)
                                            step(failureAs<Error>(error), mounted());
                                    });
        if (!_finally)
            return settled;
        return settled.then(context, [mounted, step = _finally] {
            if (Owner* self = mounted())
                step(*self);
        });
    }

private:
    QFuture<T> _future;
    Owner* _owner;
    ValueStep _value;
    FailureStep _failure;
    CancelStep _canceled;
    FinalStep _finally;
};

template <typename T, typename Owner> Continuation(QFuture<T>, Owner*) -> Continuation<T, Owner, ApiError>;

} // namespace quorix
