// CHLAMgrRpr10: publication, registration, attribute updates and signals of
// the RPR FOM 1.0 radio classes. RTI-facing (see hla/hla_mgr.h).
//
//   radio record / Transmitter PDU --EncodeAttribute--> value set
//     --> updateAttributeValues
//   network-order Signal PDU --fields, audio--> parameter set --> sendInteraction
//   reflection --DecodeAttribute, length rules--> record + mask --> HlaSink
//   interaction --ReceivedSignal--> record + audio + sender --> HlaSink
#include "hla/hla_mgr_rpr10.h"

#include <algorithm>
#include <stdexcept>

#include "hla/hla_factory.h"
#include "hla/hla_support.h"

using namespace hcy::hla;

namespace {

// The number of set bits of a mask.
unsigned CountBits(std::uint32_t mask) {
    // Each pass clears the lowest set bit, so the loop runs once per set bit: 0b1011 becomes
    // 0b1010, then 0b1000, then 0, giving 3.
    unsigned n = 0;
    for (; mask != 0; mask &= mask - 1) ++n;
    return n;
}

// Owns a set the federate made (1.3 sets are deleted by their maker).
template <class Set>
std::unique_ptr<Set> Own(Set* set) {
    // The factory sets come back as raw pointers; wrapping them at once means they are deleted on
    // every exit, including when an add or an RTI call between creation and the end throws.
    return std::unique_ptr<Set>(set);
}

// A class handle by its root-relative name, or, when the federation's FED
// file has explicit roots (RTIs then resolve only the full name), by the
// name under `root`.
template <class Lookup>
RTI::Handle ClassByName(const std::string& name, const char* root, Lookup lookup) {
    // The name is tried as given first. Only NameNotFound leads to the second try, with the root
    // prefixed ("X" becomes "ObjectRoot.X"). Other exceptions, and a NameNotFound from the second
    // try, reach the caller's catch.
    try {
        return lookup(name.c_str());
    } catch (const RTI::NameNotFound&) {
        return lookup((std::string(root) + "." + name).c_str());
    }
}

}  // namespace

namespace hcy {
namespace hla {

// Only FOM type 1 has a manager; any other value yields null rather than an exception.
std::unique_ptr<net::HlaManager> CreateHlaManager(std::uint32_t fomType, HlaSink& sink) {
    if (fomType != 1) return nullptr;
    try {
        // Building the manager also builds the base's RTI ambassador member, which is where an
        // RTI::Exception can come from.
        return std::unique_ptr<net::HlaManager>(new CHLAMgrRpr10(sink));
    } catch (const RTI::Exception& e) {
        // An RTI's ambassador may refuse to be made; the caller knows no RTI
        // types.
        throw std::runtime_error(e._reason ? e._reason : "the RTI ambassador failed");
    }
}

}  // namespace hla
}  // namespace hcy

// This is the file Join looks for in the current directory when it is given an empty FED path.
CHLAMgrRpr10::CHLAMgrRpr10(HlaSink& sink) : CHLAMgr(sink) { m_strFedFileName = "hcyRprFom10.fed"; }

// Only the names are set here; the handles are filled in by PublishSubscribe, which calls this
// first on every join.
void CHLAMgrRpr10::InitNames() {
    m_transmitter.name = kTransmitterClassName;
    for (unsigned i = 0; i < kHlaAttributeCount; ++i)
        m_attributes[i].name = kTransmitterAttributeNames[i];
    m_receiver.name = kReceiverClassName;
    for (unsigned i = 0; i < kReceiverAttributeCount; ++i)
        m_receiverAttributes[i].name = kReceiverAttributeNames[i];
    m_signal.name = kSignalClassName;
    for (unsigned i = 0; i < kSignalParameterCount; ++i)
        m_parameters[i].name = kSignalParameterNames[i];
}

// Every failure names what failed: the FOM name the RTI did not resolve, or
// the class it would not let the federate declare.
bool CHLAMgrRpr10::PublishSubscribe() {
    InitNames();
    // This is set to each name just before the RTI is asked to resolve it, so lookupFailed reports
    // the name whose lookup threw.
    const std::string* looking = nullptr;
    auto lookupFailed = [&](const char* reason) {
        m_sink.SetError(
            Format("HLA name lookup failed for %s: %s", looking->c_str(), reason).c_str());
        return false;
    };
    auto declareFailed = [&](const Named& c, const char* reason) {
        m_sink.SetError(
            Format("Could not publish and subscribe %s: %s", c.name.c_str(), reason).c_str());
        return false;
    };
    // Declared outside the try so that the same handle set reaches both the subscribe and the
    // publish calls below.
    std::unique_ptr<RTI::AttributeHandleSet> set;
    try {
        looking = &m_transmitter.name;
        m_transmitter.handle = ClassByName(
            *looking, "ObjectRoot", [&](const char* n) { return m_rti.getObjectClassHandle(n); });
        for (Named& a : m_attributes) {
            looking = &a.name;
            a.handle = m_rti.getAttributeHandle(looking->c_str(), m_transmitter.handle);
        }
        // The set is built only after every attribute handle has resolved, and it holds all of
        // them.
        set = Own(RTI::AttributeHandleSetFactory::create(kHlaAttributeCount));
        for (const Named& a : m_attributes) set->add(a.handle);
    } catch (const RTI::Exception& e) {
        return lookupFailed(ReasonOf(e).c_str());
    } catch (...) {
        return lookupFailed("");
    }
    // Discoveries may arrive from the next tick on: the class is known.
    m_bTransmitterHandles = true;
    try {
        // Subscribing and publishing with one set means the federate reflects exactly the
        // attributes it can update. If either call fails, m_bTransmitterHandles stays true, so
        // Unpublish still tries to undo the class.
        m_rti.subscribeObjectClassAttributes(m_transmitter.handle, *set, RTI::RTI_TRUE);
        m_rti.publishObjectClass(m_transmitter.handle, *set);
    } catch (const RTI::Exception& e) {
        return declareFailed(m_transmitter, ReasonOf(e).c_str());
    } catch (...) {
        return declareFailed(m_transmitter, "");
    }
    // Any callbacks the declaration produced are delivered here. A throw from the tick is
    // swallowed and does not fail the publication.
    TickOnce();
    try {
        looking = &m_signal.name;
        m_signal.handle = ClassByName(*looking, "InteractionRoot", [&](const char* n) {
            return m_rti.getInteractionClassHandle(n);
        });
        for (Named& p : m_parameters) {
            looking = &p.name;
            p.handle = m_rti.getParameterHandle(looking->c_str(), m_signal.handle);
        }
    } catch (const RTI::Exception& e) {
        return lookupFailed(ReasonOf(e).c_str());
    } catch (...) {
        return lookupFailed("");
    }
    // ParameterOf, SendSignal and ReceiveInteraction check this flag before they use any signal
    // handle.
    m_bSignalHandles = true;
    try {
        m_rti.subscribeInteractionClass(m_signal.handle, RTI::RTI_TRUE);
        m_rti.publishInteractionClass(m_signal.handle);
    } catch (const RTI::Exception& e) {
        return declareFailed(m_signal, ReasonOf(e).c_str());
    } catch (...) {
        return declareFailed(m_signal, "");
    }
    TickOnce();
    // The set is emptied before the unique_ptr deletes it.
    set->empty();
    return true;
}

// Each step on its own: a step that fails (the RTI gone, the class never
// published) does not keep the others, or the resign after them, from
// running.
bool CHLAMgrRpr10::Unpublish() {
    // Swallows any exception from the single call it wraps.
    auto step = [](auto call) {
        try {
            call();
        } catch (...) {}
    };
    // Only classes whose handles resolved are undone. A PublishSubscribe that stopped at the
    // transmitter class leaves the signal flag false, so no interaction call is tried.
    if (m_bTransmitterHandles) {
        step([&] { m_rti.unsubscribeObjectClass(m_transmitter.handle); });
        step([&] { m_rti.unpublishObjectClass(m_transmitter.handle); });
    }
    if (m_bSignalHandles) {
        step([&] { m_rti.unsubscribeInteractionClass(m_signal.handle); });
        step([&] { m_rti.unpublishInteractionClass(m_signal.handle); });
    }
    TickOnce();
    return true;
}

std::uint32_t CHLAMgrRpr10::RegisterObject(std::uint32_t kind, const std::string& name,
                                           std::string& refusal) {
    // Kind 1 is the transmitter class. Before PublishSubscribe has resolved its handles,
    // registration is refused with a reason the radio receives.
    if (kind != 1 || !m_bTransmitterHandles) {
        refusal = "no object class for kind " + std::to_string(kind);
        return kNoHlaObject;
    }
    try {
        const RTI::ObjectHandle object =
            m_rti.registerObjectInstance(m_transmitter.handle, name.c_str());
        TickOnce();
        return object;
    } catch (const RTI::Exception& e) {
        // The refusal joins the exception's name and reason. NoteFailure may also end the
        // membership when the reason speaks of the lost connection.
        refusal = std::string(e._name ? e._name : "RTI exception") + ": " + ReasonOf(e);
        NoteFailure(e);
    } catch (...) {
        refusal = "unknown exception";
    }
    return kNoHlaObject;
}

bool CHLAMgrRpr10::DeleteObject(std::uint32_t object) {
    // No registered object means there is nothing to delete, and that counts as success.
    if (object == kNoHlaObject) return true;
    try {
        m_rti.deleteObjectInstance(object, "");
        TickOnce();
        return true;
    } catch (const RTI::Exception& e) {
        NoteFailure(e);
    } catch (...) {}
    return false;
}

// ---------------------------------------------------------------------------
// Attributes

int CHLAMgrRpr10::BitOf(RTI::Handle handle) const {
    // A linear scan maps an attribute handle to its index, and that index is the attribute's bit
    // in every mask. It returns -1 for a handle it does not know, or before the handles resolved.
    if (!m_bTransmitterHandles) return -1;
    for (unsigned bit = 0; bit < kHlaAttributeCount; ++bit)
        if (m_attributes[bit].handle == handle) return static_cast<int>(bit);
    return -1;
}

int CHLAMgrRpr10::ParameterOf(RTI::Handle handle) const {
    if (!m_bSignalHandles) return -1;
    for (unsigned p = 0; p < kSignalParameterCount; ++p)
        if (m_parameters[p].handle == handle) return static_cast<int>(p);
    return -1;
}

bool CHLAMgrRpr10::SendAttributes(std::uint32_t object, std::uint32_t mask,
                                  const HlaTransmitterRecord& record) {
    if (!m_bTransmitterHandles) return false;
    // The set is sized to the number of bits set. An empty mask sends nothing and still reports
    // success.
    const unsigned n = CountBits(mask);
    if (n == 0) return true;
    try {
        std::unique_ptr<RTI::AttributeHandleValuePairSet> set =
            Own(RTI::AttributeSetFactory::create(n));
        for (unsigned bit = 0; bit < kHlaAttributeCount; ++bit) {
            if (!(mask & (1u << bit))) continue;
            // EncodeAttribute writes this bit's value into m_scratch; the next bit overwrites it.
            EncodeAttribute(bit, record, m_scratch);
            set->add(m_attributes[bit].handle, m_scratch.data(), m_scratch.size());
        }
        // All masked attributes go out in one update.
        m_rti.updateAttributeValues(object, *set, "");
        set->empty();
        return true;
    } catch (const RTI::Exception& e) {
        NoteFailure(e);
    } catch (...) {}
    return false;
}

bool CHLAMgrRpr10::UpdateFromRadio(std::uint32_t mask, std::uint32_t object,
                                   const HlaTransmitterRecord& radio) {
    // Bits beyond the known attributes are dropped before sending.
    return SendAttributes(object, mask & HLA_ATTR_ALL, radio);
}

// A Transmitter PDU carries no modulation parameters for the object.
bool CHLAMgrRpr10::UpdateFromTransmitterPdu(std::uint32_t mask, const hcy::net::TransmitterPdu& pdu,
                                            const hcy::net::PduSendRequest& request) {
    const SendRequestView view = ViewOf(request);
    // The request names the object to update. kNoHlaObject means no object was registered, so
    // nothing is sent and the call fails.
    if (view.objectHandle == kNoHlaObject) return false;
    return SendAttributes(view.objectHandle, mask & HLA_ATTR_ALL & ~HLA_ATTR_MODULATION_PARAMETERS,
                          RecordFromTransmitterPdu(pdu));
}

std::uint32_t CHLAMgrRpr10::MaskFromHandleSet(const RTI::AttributeHandleSet& set) {
    std::uint32_t mask = 0;
    try {
        // Handles that are not transmitter attributes are ignored. If any call throws, the whole
        // mask becomes 0, so OnProvide then posts an empty request.
        for (RTI::ULong i = 0; i < set.size(); ++i) {
            const int bit = BitOf(set.getHandle(i));
            if (bit >= 0) mask |= 1u << bit;
        }
    } catch (...) {
        return 0;
    }
    return mask;
}

std::uint32_t CHLAMgrRpr10::GetClassHandle(std::uint32_t kind) {
    // RequestUpdate relies on this handle when object 0 asks for an update of the whole class.
    return kind == 1 && m_bTransmitterHandles ? m_transmitter.handle : kNoHlaObject;
}

std::unique_ptr<RTI::AttributeHandleSet> CHLAMgrRpr10::HandleSetFromMask(std::uint32_t mask) {
    // Unknown bits are dropped first. The result is null when nothing remains or the handles are
    // not resolved, and RequestUpdate then requests nothing.
    mask &= HLA_ATTR_ALL;
    if (mask == 0 || !m_bTransmitterHandles) return nullptr;
    std::unique_ptr<RTI::AttributeHandleSet> set =
        Own(RTI::AttributeHandleSetFactory::create(CountBits(mask)));
    for (unsigned bit = 0; bit < kHlaAttributeCount; ++bit)
        if (mask & (1u << bit)) set->add(m_attributes[bit].handle);
    return set;
}

// Values of the wrong length are dropped one by one; the others of the same
// reflection still count.
bool CHLAMgrRpr10::ReflectAttributeValues(RTI::ObjectHandle object,
                                          const RTI::AttributeHandleValuePairSet& set) {
    HlaTransmitterRecord record;
    // The name comes from the discovery map, or is "" for an object this manager never discovered.
    record.instanceName = InstanceName(object);
    std::uint32_t mask = 0;
    const RTI::ULong n = set.size();
    for (RTI::ULong i = 0; i < n; ++i) {
        try {
            const int bit = BitOf(set.getHandle(i));
            if (bit < 0) continue;
            RTI::ULong length = set.getValueLength(i);
            // The buffer is at least one byte, so data() is usable even for an empty value.
            // getValue may write back a new length; room keeps the decoded length within the
            // buffer.
            m_value.resize(std::max<RTI::ULong>(length, 1));
            const RTI::ULong room = length;
            set.getValue(i, m_value.data(), length);
            if (DecodeAttribute(static_cast<unsigned>(bit), m_value.data(), std::min(length, room),
                                record))
                mask |= 1u << bit;
        } catch (const RTI::Exception& e) {
            m_sink.SetError(
                Format("Receive Attributes exception: %s\n", ReasonOf(e).c_str()).c_str());
        }
    }
    // A reflection with no decodable known attribute reaches no radio.
    if (mask != 0) m_sink.DispatchHlaTransmitterUpdate(object, &record, mask);
    return true;
}

// ---------------------------------------------------------------------------
// Signals

bool CHLAMgrRpr10::SendSignal(const unsigned char* netPdu, std::size_t netLength,
                              const hcy::net::PduSendRequest& request) {
    // While signals are disabled through SetSignalEnable, the call reports success without sending
    // an interaction.
    if (!m_nSignalEnable) return true;
    HlaSignalRecord signal;
    if (!m_bSignalHandles || !ReadNetSignalFields(netPdu, netLength, signal)) return false;
    const SendRequestView view = ViewOf(request);
    // The audio is what follows the fixed part, capped by the request's length. For example, a
    // request length of 200 with 160 bytes after the fixed part gives 160.
    const std::size_t audio = std::min<std::size_t>(view.length, netLength - kSignalFixedPartSize);
    // The static empty string keeps the reference valid when the request names no sender.
    static const std::string none;
    const std::string& sender = view.senderName ? *view.senderName : none;
    try {
        std::unique_ptr<RTI::ParameterHandleValuePairSet> set =
            Own(RTI::ParameterSetFactory::create(kSignalParameterCount));
        // The data parameter is added only when there is audio; the five parameters below are
        // always added, in this order.
        if (audio != 0)
            set->add(m_parameters[kSignalData].handle,
                     reinterpret_cast<const char*>(netPdu + kSignalFixedPartSize), audio);
        static const SignalParameter kOrder[] = {kSignalDataLength, kSampleCount, kSignalSampleRate,
                                                 kTransmitterSignalEncodingType, kHostRadioIndex};
        for (SignalParameter p : kOrder) {
            EncodeSignalParameter(p, signal, sender, m_scratch);
            set->add(m_parameters[p].handle, m_scratch.data(), m_scratch.size());
        }
        m_rti.sendInteraction(m_signal.handle, *set, "");
        set->empty();
        return true;
    } catch (const RTI::Exception& e) {
        NoteFailure(e);
    } catch (...) {}
    return false;
}

// A signal is dispatched only when its audio holds what its data length
// claims and it names a sample rate and count; the audio kept is bounded.
bool CHLAMgrRpr10::ReceiveInteraction(RTI::InteractionClassHandle interaction,
                                      const RTI::ParameterHandleValuePairSet& set) {
    if (!m_bSignalHandles || interaction != m_signal.handle) return true;
    // m_received is reused for every interaction; clearing it keeps values from an earlier signal
    // out of this one.
    m_received.Clear();
    const RTI::ULong n = set.size();
    for (RTI::ULong i = 0; i < n; ++i) {
        int parameter = -1;
        RTI::ULong length = 0;
        try {
            parameter = ParameterOf(set.getHandle(i));
            length = set.getValueLength(i);
        } catch (...) {
            continue;
        }
        if (parameter < 0) continue;
        try {
            m_value.resize(std::max<RTI::ULong>(length, 1));
            const RTI::ULong room = length;
            set.getValue(i, m_value.data(), length);
            length = std::min(length, room);
        } catch (...) {
            return false;
        }
        m_received.Take(static_cast<SignalParameter>(parameter), m_value.data(), length);
    }
    // A signal that is not usable is dropped silently but still counts as handled.
    if (!m_received.Usable()) return true;
    m_sink.DispatchHlaSignal(&m_received.record, m_received.audio.data(),
                             static_cast<std::uint32_t>(m_received.audio.size()),
                             &m_received.senderName);
    return true;
}
