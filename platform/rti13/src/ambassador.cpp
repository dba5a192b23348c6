// RTI::RTIambassador: checks the arguments, turns each service into a
// request on the federate's link, and the replies and callbacks back into
// the RTI 1.3 shapes. No federation logic lives here (federation_core.cpp).
#include <atomic>
#include <cstring>
#include <deque>
#include <fstream>
#include <functional>
#include <mutex>

#include "fom.h"
#include "link.h"
#include "service_hook.h"
#include "sets.h"

using hcyrti::Error;
using hcyrti::Failure;
using hcyrti::Handle;
using hcyrti::Message;
using hcyrti::Op;

namespace {

// Half a MiB: 1 << 19 is 524,288 bytes, so a file of exactly that size is read and one byte more
// is refused.
constexpr std::size_t kMaxFedFile = std::size_t{1} << 19;  // [bytes]; fits one hub frame

// Maps a null C string to an empty std::string, so optional tags and names can be sent as texts
// without a null check at each caller.
std::string Text(const char* s) { return s ? s : ""; }

// Reads the whole FED file as raw bytes. A null or empty path, a file that cannot be opened, a
// file over kMaxFedFile or a stream error each raise the matching RTI 1.3 exception.
std::string ReadFedFile(const char* path) {
    if (!path || !*path) throw RTI::CouldNotOpenFED("no FED file named");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RTI::CouldNotOpenFED(("cannot open FED file " + std::string(path)).c_str());
    std::string text;
    char chunk[4096];
    // read() sets failbit on the last, partial chunk, so gcount() keeps the loop going once more
    // to append those bytes; the loop ends when a read returns nothing.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        text.append(chunk, static_cast<std::size_t>(in.gcount()));
        // Checked after each append, so reading stops within one chunk of the limit instead of
        // loading a huge file first.
        if (text.size() > kMaxFedFile)
            throw RTI::ErrorReadingFED(
                ("FED file " + std::string(path) + " is over 512 KiB").c_str());
    }
    // End of file also leaves failbit set, so only badbit marks a real read error here.
    if (in.bad()) throw RTI::ErrorReadingFED(("cannot read FED file " + std::string(path)).c_str());
    return text;
}

std::mutex g_hookMutex;
std::function<void(const char*)> g_hook;  // under g_hookMutex
// Lets RunServiceHook return without taking the mutex when no hook is set, which is the usual case
// on every tick.
std::atomic<bool> g_hooked{false};        // a hook is set: ticks look

// Runs outside the hook's lock, so that a test's hook may block.
void RunServiceHook(const char* service) {
    if (!g_hooked.load()) return;
    std::function<void(const char*)> hook;
    {
        std::lock_guard<std::mutex> lock(g_hookMutex);
        // The function is copied under the lock, so replacing or clearing the hook while it runs
        // does not destroy the copy being called.
        hook = g_hook;
    }
    if (hook) hook(service);
}

}  // namespace

// The flag is set before the move, because the moved-from hook can no longer tell whether a
// function was given; an empty function clears both.
void hcyrti::SetServiceHookForTest(std::function<void(const char* service)> hook) {
    std::lock_guard<std::mutex> lock(g_hookMutex);
    g_hooked = static_cast<bool>(hook);
    g_hook = std::move(hook);
}

class RTI::RTIambassador::Impl {
public:
    // Every service runs inside one Entry: a second entry, from a callback
    // or from another thread, is refused.
    class Entry {
    public:
        // exchange returns the previous value, so true means another Entry is live. A throwing
        // constructor never runs the destructor, so the outer entry's flag stays set.
        explicit Entry(Impl& impl) : impl_(impl) {
            if (impl_.busy_.exchange(true))
                throw RTI::ConcurrentAccessAttempted(
                    "an RTI service was called from inside a callback or from a second thread");
        }
        // Released on every exit, exceptions included, so a failed service does not lock out the
        // next one.
        ~Entry() { impl_.busy_.store(false); }
        Entry(const Entry&) = delete;
        Entry& operator=(const Entry&) = delete;

    private:
        Impl& impl_;
    };

    // Runs a service: internal failures become the matching RTI exception.
    template <class F>
    auto Serve(F&& body) -> decltype(body()) {
        // A federate-ambassador callback delivered during tick that calls any service therefore
        // gets ConcurrentAccessAttempted. RTI exceptions are rethrown as they are; a Failure is
        // mapped by its error code; any other standard exception becomes RTIinternalError with its
        // text.
        Entry entry(*this);
        try {
            return body();
        } catch (const RTI::Exception&) {
            throw;
        } catch (const Failure& f) {
            hcyrti::ThrowRti(f.error, f.what());
        } catch (const std::exception& e) {
            throw RTI::RTIinternalError(e.what());
        }
    }

    // Sends one request and waits for its reply. A nonzero reply code is read as an Error and
    // thrown as the matching RTI exception, with the reply's first text, or an empty one, as its
    // reason.
    Message Call(hcyrti::Link& link, const Message& request) {
        Message reply = link.Call(request);
        if (reply.code != 0)
            hcyrti::ThrowRti(static_cast<Error>(reply.code),
                             reply.texts.empty() ? "" : reply.texts[0]);
        return reply;
    }

    // Builds the request for a joined federate on its own link: the op code, then handles, texts
    // and values. Joined() runs first, so no request leaves a federate that has not joined.
    Message Call(Op op, std::vector<Handle> handles, std::vector<std::string> texts = {},
                 std::vector<hcyrti::Value> values = {}) {
        Joined();
        Message m;
        m.code = static_cast<std::uint8_t>(op);
        m.handles = std::move(handles);
        m.texts = std::move(texts);
        m.values = std::move(values);
        return Call(*link_, m);
    }

    // The link for a federation address: the current one when it goes there;
    // otherwise a new one, kept unless this federate is joined elsewhere.
    hcyrti::Link& LinkFor(const hcyrti::FederationAddress& a,
                          std::unique_ptr<hcyrti::Link>& temporary) {
        // Reused only when it goes to the same address and the hub has not dropped it; a lost link
        // is replaced below.
        if (link_ && linkKey_ == a.Key() && !link_->Lost()) return *link_;
        std::unique_ptr<hcyrti::Link> fresh = a.hubHost.empty()
                                                  ? hcyrti::OpenInProcessLink()
                                                  : hcyrti::OpenHubLink(a.hubHost, a.hubPort);
        // While joined on a live link, that link must stay. The fresh link goes to the caller's
        // temporary and closes when the caller returns, so a joined federate can create a
        // federation elsewhere and keep its join.
        if (joined_ && !link_->Lost()) {
            temporary = std::move(fresh);
            return *temporary;
        }
        // Not joined, or joined over a lost link: the old state is forgotten before the old link
        // is destroyed. The new link is kept, so a later join to the same address reuses it.
        Leave();
        link_ = std::move(fresh);
        linkKey_ = a.Key();
        return *link_;
    }

    void Joined() const {
        if (!joined_)
            throw RTI::FederateNotExecutionMember("the federate has not joined a federation");
    }

    // FOM lookups are answered locally from the model received at join; no request is sent.
    const hcyrti::Fom& Model() const {
        Joined();
        return *fom_;
    }

    // Forgets the federation (after a resign, or a link the hub dropped).
    void Leave() {
        // Clearing callbacks_ and pending_ keeps a callback queued for a former federation from
        // reaching a later join's ambassador.
        joined_ = false;
        fom_.reset();
        callbacks_ = nullptr;
        pending_.clear();
    }

    void Create(const char* name, const char* fed) {
        const hcyrti::FederationAddress a = hcyrti::ParseFederationName(name);
        Message m;
        m.code = static_cast<std::uint8_t>(Op::Create);
        // The FED file is read before any link is opened, so a missing or oversized file fails
        // without touching the hub.
        m.texts = {a.federation, ReadFedFile(fed)};
        // Create and destroy need no join, so they may run over a temporary link that closes when
        // this method returns.
        std::unique_ptr<hcyrti::Link> temporary;
        Call(LinkFor(a, temporary), m);
    }

    void Destroy(const char* name) {
        const hcyrti::FederationAddress a = hcyrti::ParseFederationName(name);
        Message m;
        m.code = static_cast<std::uint8_t>(Op::Destroy);
        m.texts = {a.federation};
        std::unique_ptr<hcyrti::Link> temporary;
        Call(LinkFor(a, temporary), m);
    }

    Handle Join(const char* federate, const char* name, RTI::FederateAmbassador* callbacks) {
        // A null ambassador is refused before anything is sent.
        if (!callbacks) throw RTI::RTIinternalError("no federate ambassador given");
        // Being joined over a lost link counts as having left, so the federate can join again.
        if (joined_ && link_->Lost()) Leave();
        if (joined_) throw RTI::FederateAlreadyExecutionMember("the federate has already joined");
        const hcyrti::FederationAddress a = hcyrti::ParseFederationName(name);
        std::unique_ptr<hcyrti::Link> temporary;
        // Not joined here, so LinkFor keeps the link in link_ and temporary stays empty.
        hcyrti::Link& link = LinkFor(a, temporary);
        Message m;
        m.code = static_cast<std::uint8_t>(Op::Join);
        m.texts = {a.federation, Text(federate)};
        Message reply = Call(link, m);
        // The reply carries the federate handle first and the federation's FED text first; that
        // text is parsed here into the local FOM.
        if (reply.handles.empty() || reply.texts.empty())
            throw RTI::RTIinternalError("malformed join reply");
        // State changes only after the reply is checked and parsed, so a malformed reply or FED
        // text leaves the federate not joined.
        fom_ = hcyrti::Fom::Parse(reply.texts[0]);
        callbacks_ = callbacks;
        joined_ = true;
        return reply.handles[0];
    }

    void Resign(RTI::ResignAction action) {
        // The action travels as a handle. Drain runs only if the hub accepted the resign; on an
        // error the federate stays joined.
        Call(Op::Resign, {static_cast<Handle>(action)});
        Drain();
    }

    // Throws away what is still queued for a federate that has left.
    void Drain() {
        std::deque<Message> discarded;
        // A zero wait collects only what has already arrived, and those messages are dropped with
        // the local deque. The link itself stays open for reuse.
        if (link_) link_->Take(discarded, std::chrono::nanoseconds::zero());
        Leave();
    }

    // snapshot: deliver what is pending when the tick starts (tick()).
    // Otherwise wait at most `minimum` for a first callback, then deliver
    // until nothing is pending or `maximum` has passed (tick(min, max)).
    RTI::Boolean Tick(bool snapshot, std::chrono::nanoseconds minimum,
                      std::chrono::nanoseconds maximum) {
        // Not joined: returns false at once, without waiting for minimum.
        if (!joined_) return RTI::RTI_FALSE;
        const auto deadline = std::chrono::steady_clock::now() + maximum;
        // Waits up to minimum only when nothing is left over from an earlier tick; otherwise it
        // only polls.
        link_->Take(pending_, pending_.empty() ? minimum : std::chrono::nanoseconds::zero());
        // For tick() the budget is the queue length after that first take, so callbacks arriving
        // during delivery wait for the next tick. Example: 3 pending and 2 arriving during
        // delivery gives 3 delivered and true returned. tick(min, max) has no count limit.
        for (std::size_t budget = snapshot ? pending_.size() : ~std::size_t{0}; budget > 0;
             --budget) {
            // Only tick(min, max) refills an empty queue between deliveries, polling without
            // waiting.
            if (pending_.empty() && !snapshot)
                link_->Take(pending_, std::chrono::nanoseconds::zero());
            if (pending_.empty()) break;
            // Popped before delivery, so a callback that throws is not delivered again; its
            // exception leaves through Serve.
            Message callback = std::move(pending_.front());
            pending_.pop_front();
            Deliver(callback);
            // The deadline is tested after each delivery, so at least one pending callback is
            // delivered even when maximum is zero.
            if (!snapshot && std::chrono::steady_clock::now() >= deadline) break;
        }
        // One last poll, so the result also reports callbacks that arrived but were not delivered.
        if (pending_.empty()) link_->Take(pending_, std::chrono::nanoseconds::zero());
        return pending_.empty() ? RTI::RTI_FALSE : RTI::RTI_TRUE;
    }

    ~Impl() {
        // The link resigns a federate that is still joined (DELETE_OBJECTS).
        link_.reset();
    }

private:
    // Dispatches one callback to the federate ambassador while tick's Entry is held. A message
    // with fewer handles than its kind needs, or a code outside the listed kinds, is dropped
    // without a call.
    void Deliver(Message& m) {
        const auto kind = static_cast<hcyrti::CallbackKind>(m.code);
        const std::size_t handles = m.handles.size();
        const char* text = m.texts.empty() ? "" : m.texts[0].c_str();
        switch (kind) {
        case hcyrti::CallbackKind::Discover:
            if (handles >= 2) callbacks_->discoverObjectInstance(m.handles[0], m.handles[1], text);
            break;
        case hcyrti::CallbackKind::Reflect:
            if (handles >= 1) {
                // The values are moved into the set, leaving the message without them.
                const hcyrti::AttributeValues set(std::move(m.values));
                callbacks_->reflectAttributeValues(m.handles[0], set, text);
            }
            break;
        case hcyrti::CallbackKind::Receive:
            if (handles >= 1) {
                const hcyrti::ParameterValues set(std::move(m.values));
                callbacks_->receiveInteraction(m.handles[0], set, text);
            }
            break;
        case hcyrti::CallbackKind::Remove:
            if (handles >= 1) callbacks_->removeObjectInstance(m.handles[0], text);
            break;
        case hcyrti::CallbackKind::Provide:
            if (handles >= 1) {
                // The first handle is the object and the rest are the attributes asked for.
                // Example: handles 7, 2, 3 ask object 7 for attributes 2 and 3.
                const hcyrti::HandleList set(
                    std::vector<Handle>(m.handles.begin() + 1, m.handles.end()));
                callbacks_->provideAttributeValueUpdate(m.handles[0], set);
            }
            break;
        }
    }

    // Atomic because a second thread may enter at the same time; Entry tests and sets it in one
    // step.
    std::atomic<bool> busy_{false};
    // Can outlive a resign and stays open for the next create or join at the same address.
    std::unique_ptr<hcyrti::Link> link_;
    // The FederationAddress key of link_, compared in LinkFor.
    std::string linkKey_;
    bool joined_ = false;
    // Parsed at join and cleared by Leave; held as const, so lookups cannot change it.
    std::shared_ptr<const hcyrti::Fom> fom_;
    RTI::FederateAmbassador* callbacks_ = nullptr;
    // Callbacks taken from the link but not yet delivered; kept between ticks.
    std::deque<Message> pending_;
};

namespace {

using Impl = RTI::RTIambassador::Impl;

// Puts the set's handles after the leading ones. Example: class 5 with attributes 1 and 2 gives 5
// followed by the set's two handles.
std::vector<Handle> WithHandles(std::vector<Handle> first, const RTI::AttributeHandleSet& set) {
    for (Handle h : hcyrti::HandlesOf(set)) first.push_back(h);
    return first;
}

// A null name is reported as NameNotFound before any lookup.
std::string NameOf(const char* name) {
    if (!name) throw RTI::NameNotFound("no name given");
    return name;
}

std::chrono::nanoseconds Seconds(RTI::TickTime s) {
    // NaN and negative waits are none; a day is more than any caller means.
    if (!(s > 0.0)) return std::chrono::nanoseconds::zero();
    // The cap keeps the product within long long: 86400 s is 8.64e13 ns. Example: 0.25 s gives
    // 250,000,000 ns.
    if (s > 86400.0) s = 86400.0;
    return std::chrono::nanoseconds(static_cast<long long>(s * 1e9));
}

}  // namespace

RTI::RTIambassador::RTIambassador() : impl_(new Impl) {}

RTI::RTIambassador::~RTIambassador() { delete impl_; }

void RTI::RTIambassador::createFederationExecution(const char* executionName, const char* FED) {
    impl_->Serve([&] { impl_->Create(executionName, FED); });
}

void RTI::RTIambassador::destroyFederationExecution(const char* executionName) {
    impl_->Serve([&] { impl_->Destroy(executionName); });
}

RTI::FederateHandle RTI::RTIambassador::joinFederationExecution(const char* yourName,
                                                                const char* executionName,
                                                                FederateAmbassadorPtr callbacks) {
    // The hook runs before Serve, so a test can hold this call without holding the Entry, and a
    // service called from another thread is not refused on its account.
    RunServiceHook("joinFederationExecution");
    return impl_->Serve([&] { return impl_->Join(yourName, executionName, callbacks); });
}

void RTI::RTIambassador::resignFederationExecution(ResignAction theAction) {
    impl_->Serve([&] { impl_->Resign(theAction); });
}

void RTI::RTIambassador::publishObjectClass(ObjectClassHandle theClass,
                                            const AttributeHandleSet& attributeList) {
    impl_->Serve([&] { impl_->Call(Op::PublishClass, WithHandles({theClass}, attributeList)); });
}

void RTI::RTIambassador::unpublishObjectClass(ObjectClassHandle theClass) {
    impl_->Serve([&] { impl_->Call(Op::UnpublishClass, {theClass}); });
}

void RTI::RTIambassador::publishInteractionClass(InteractionClassHandle theInteraction) {
    impl_->Serve([&] { impl_->Call(Op::PublishInteraction, {theInteraction}); });
}

void RTI::RTIambassador::unpublishInteractionClass(InteractionClassHandle theInteraction) {
    impl_->Serve([&] { impl_->Call(Op::UnpublishInteraction, {theInteraction}); });
}

void RTI::RTIambassador::subscribeObjectClassAttributes(ObjectClassHandle theClass,
                                                        const AttributeHandleSet& attributeList,
                                                        Boolean active) {
    impl_->Serve([&] {
        // The active flag travels as the second handle, before the attributes.
        impl_->Call(Op::SubscribeClass,
                    WithHandles({theClass, static_cast<Handle>(active)}, attributeList));
    });
}

void RTI::RTIambassador::unsubscribeObjectClass(ObjectClassHandle theClass) {
    impl_->Serve([&] { impl_->Call(Op::UnsubscribeClass, {theClass}); });
}

void RTI::RTIambassador::subscribeInteractionClass(InteractionClassHandle theClass,
                                                   Boolean active) {
    impl_->Serve([&] {
        impl_->Call(Op::SubscribeInteraction, {theClass, static_cast<Handle>(active)});
    });
}

void RTI::RTIambassador::unsubscribeInteractionClass(InteractionClassHandle theClass) {
    impl_->Serve([&] { impl_->Call(Op::UnsubscribeInteraction, {theClass}); });
}

RTI::ObjectHandle RTI::RTIambassador::registerObjectInstance(ObjectClassHandle theClass,
                                                             const char* theObject) {
    return impl_->Serve([&] {
        std::vector<std::string> name;
        // A null name sends no text at all, unlike an empty name, which sends an empty one.
        if (theObject) name.push_back(theObject);
        const Message reply = impl_->Call(Op::Register, {theClass}, std::move(name));
        if (reply.handles.empty()) throw RTI::RTIinternalError("malformed register reply");
        return reply.handles[0];
    });
}

void RTI::RTIambassador::updateAttributeValues(ObjectHandle theObject,
                                               const AttributeHandleValuePairSet& theAttributes,
                                               const char* theTag) {
    impl_->Serve([&] {
        // A null tag goes out as an empty text.
        impl_->Call(Op::Update, {theObject}, {Text(theTag)}, hcyrti::ValuesOf(theAttributes));
    });
}

void RTI::RTIambassador::sendInteraction(InteractionClassHandle theInteraction,
                                         const ParameterHandleValuePairSet& theParameters,
                                         const char* theTag) {
    impl_->Serve([&] {
        impl_->Call(Op::Send, {theInteraction}, {Text(theTag)}, hcyrti::ValuesOf(theParameters));
    });
}

void RTI::RTIambassador::deleteObjectInstance(ObjectHandle theObject, const char* theTag) {
    impl_->Serve([&] { impl_->Call(Op::Delete, {theObject}, {Text(theTag)}); });
}

void RTI::RTIambassador::requestObjectAttributeValueUpdate(
    ObjectHandle theObject, const AttributeHandleSet& theAttributes) {
    impl_->Serve(
        [&] { impl_->Call(Op::RequestObjectUpdate, WithHandles({theObject}, theAttributes)); });
}

void RTI::RTIambassador::requestClassAttributeValueUpdate(ObjectClassHandle theClass,
                                                          const AttributeHandleSet& theAttributes) {
    impl_->Serve(
        [&] { impl_->Call(Op::RequestClassUpdate, WithHandles({theClass}, theAttributes)); });
}

RTI::ObjectClassHandle RTI::RTIambassador::getObjectClassHandle(const char* theName) {
    // Local lookup in the joined FOM; a Failure from it is mapped by Serve, for example to
    // NameNotFound.
    return impl_->Serve([&] { return impl_->Model().ObjectClass(NameOf(theName)); });
}

RTI::AttributeHandle RTI::RTIambassador::getAttributeHandle(const char* theName,
                                                            ObjectClassHandle whichClass) {
    return impl_->Serve([&] { return impl_->Model().Attribute(NameOf(theName), whichClass); });
}

RTI::InteractionClassHandle RTI::RTIambassador::getInteractionClassHandle(const char* theName) {
    return impl_->Serve([&] { return impl_->Model().InteractionClass(NameOf(theName)); });
}

RTI::ParameterHandle RTI::RTIambassador::getParameterHandle(const char* theName,
                                                            InteractionClassHandle whichClass) {
    return impl_->Serve([&] { return impl_->Model().Parameter(NameOf(theName), whichClass); });
}

char* RTI::RTIambassador::getObjectInstanceName(ObjectHandle theHandle) {
    return impl_->Serve([&] {
        const Message reply = impl_->Call(Op::InstanceName, {theHandle});
        if (reply.texts.empty()) throw RTI::RTIinternalError("malformed name reply");
        // The caller owns the returned array, allocated with new[], and must release it with
        // delete[]; the copy includes the terminating NUL.
        char* name = new char[reply.texts[0].size() + 1];
        std::memcpy(name, reply.texts[0].c_str(), reply.texts[0].size() + 1);
        return name;
    });
}

void RTI::RTIambassador::enableAttributeRelevanceAdvisorySwitch() {
    // No handles: the request carries only the op code.
    impl_->Serve([&] { impl_->Call(Op::EnableRelevanceAdvisory, {}); });
}

RTI::Boolean RTI::RTIambassador::tick() {
    // Both tick forms call the hook under the same name, outside the Entry.
    RunServiceHook("tick");
    return impl_->Serve([&] {
        // Snapshot mode with zero minimum and maximum, so it never waits.
        return impl_->Tick(true, std::chrono::nanoseconds::zero(),
                           std::chrono::nanoseconds::zero());
    });
}

RTI::Boolean RTI::RTIambassador::tick(TickTime minimum, TickTime maximum) {
    RunServiceHook("tick");
    // Seconds turns negative or NaN times into zero and caps them at a day.
    return impl_->Serve([&] { return impl_->Tick(false, Seconds(minimum), Seconds(maximum)); });
}
