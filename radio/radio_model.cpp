// CRadioModel: the lock, construction, identity, parameters and shut-down.
// Transmission is in radio_transmit.cpp, reception in radio_receive.cpp,
// receive paths in radio_paths.cpp, radio data in radio_data_table.cpp, the
// HLA object in radio_hla.cpp, the status dialog in radio_status.cpp.
#include "radio/radio_model.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/device.h"
#include "audio/recv_path.h"
#include "base/library.h"
#include "base/messages.h"
#include "halcyra/halcyra.h"
#include "hcyplat/clock.h"
#include "net/net_mgr.h"
#include "radio/radio_post.h"
#include "radio/radio_prompt.h"
#include "radio/receive.h"

// ---------------------------------------------------------------------------
// Lock

CRadioModel::Guard::Guard(const CRadioModel& radio) : m_radio(radio) {
    // The depth is raised only after the lock is taken, so only the thread holding the recursive
    // mutex ever touches it.
    m_radio.m_mutex.lock();
    ++m_radio.m_lockDepth;
}

CRadioModel::Guard::~Guard() {
    std::vector<std::pair<CDevice*, const CReceive*>> ends;
    std::vector<std::function<void()>> work;
    // Only the outermost guard, whose decrement reaches 0, takes the pending transmission ends and
    // the queued work. Nested guards leave both for it, so nothing runs while an outer caller
    // still holds the mutex.
    if (--m_radio.m_lockDepth == 0) {
        ends = m_radio.m_receiver.TakeEnds();
        work.swap(m_radio.m_afterUnlock);
    }
    // The user id is read while the mutex is still held, for the OnReceiveEnd calls made after
    // release.
    const int userId = m_radio.GetUserId();
    m_radio.m_mutex.unlock();
    if (!ends.empty()) {
        // After any block of the ended transmission still on its way.
        std::lock_guard order(m_radio.m_receiver.DeliveryLock());
        for (auto [device, record] : ends) device->OnReceiveEnd(userId, record);
    }
    // Queued work runs last, with no radio lock held, in the order it was queued.
    for (auto& w : work) w();
}

void CRadioModel::AfterUnlock(std::function<void()> work) {
    // Call this with the mutex held. The work waits in m_afterUnlock until the outermost guard
    // releases.
    m_afterUnlock.push_back(std::move(work));
}

// ---------------------------------------------------------------------------
// Construction

CRadioModel::CRadioModel(hcy::radio::RadioLinks links)
    : m_net(std::move(links.net)),
      m_heard(std::move(links.heard)),
      m_codecs(std::make_unique<hcy::CodecSet>()),
      m_transmitter(this, *m_codecs, m_net),
      m_nNetworkMode(hcy::Library().m_nDefaultNetwork.load()) {}

CRadioModel::~CRadioModel() {
    // Delayed sends are cancelled first, while the transmitter and the network port still exist.
    m_transmitter.CancelDelayed();
    m_pPrompt.reset();  // stops: it delivers into the paths
}

// ---------------------------------------------------------------------------
// Identity

std::string CRadioModel::GetName() const {
    Guard lock(*this);
    return m_strName;
}

// There is no guard here. The id is atomic, and registration polls for the network thread without
// the radio's lock. RegisterHlaObject returns 1 at once unless NET_HLA is set and no handle is
// held yet.
int CRadioModel::SetUserId(std::uint32_t userId) {
    m_nUserId = static_cast<int>(userId);
    return RegisterHlaObject();
}

int CRadioModel::SetNetworkMode(std::uint32_t flags) {
    m_nNetworkMode = flags;
    return RegisterHlaObject();
}

int CRadioModel::SetExerciseId(std::uint32_t exercise) {
    Guard lock(*this);
    m_nExerciseId = exercise;
    return 1;
}

// The name takes the form "hcyRadio.site-application-entity-radio"; for example, 1, 2, 3, 4 gives
// "hcyRadio.1-2-3-4". The longest possible name is 32 characters, well inside the buffer.
int CRadioModel::SetRadioId(std::uint16_t site, std::uint16_t application, std::uint16_t entity,
                            std::uint16_t radio) {
    Guard lock(*this);
    char name[64];
    std::snprintf(name, sizeof name, "hcyRadio.%d-%d-%d-%d", site, application, entity, radio);
    m_strName = name;
    // Changes are found before the fields are overwritten. The entity identifier and the radio
    // index are separate attributes, so each is notified only when its own part changed.
    const bool entityChanged =
        site != m_nSite || application != m_nApplication || entity != m_nEntity;
    const bool radioChanged = radio != m_nRadio;
    m_nSite = site;
    m_nApplication = application;
    m_nEntity = entity;
    m_nRadio = radio;
    if (entityChanged) NotifyAttribute(HLA_ATTR_ENTITY_IDENTIFIER);
    if (radioChanged) NotifyAttribute(HLA_ATTR_RADIO_INDEX);
    return 1;
}

int CRadioModel::SetMsgWnd(plat::HWND window) {
    Guard lock(*this);
    m_hMsgWnd = window;
    return 1;
}

// ---------------------------------------------------------------------------
// Slot operations the base answers simply

int CRadioModel::SetCryptoSystem(int) { return 1; }
int CRadioModel::SetCryptoKey(int) { return 1; }
int CRadioModel::SetSpreadSpectrum(int) { return 1; }
int CRadioModel::SetFreqHopKey(int) { return 1; }
void CRadioModel::SetXmitAttached(int) {}
int CRadioModel::SetSNR(int, int, int, int, float) { return 0; }
int CRadioModel::OnPlaybackDone(std::uint32_t) { return 0; }
void CRadioModel::PropLossModel(CReceive&) {}
void CRadioModel::RoundEarthModel(CReceive&) {}
void CRadioModel::TunerModel(CReceive&) {}
void CRadioModel::SquelchModel(CReceive&) {}
void CRadioModel::CryptoModel(CReceive&) {}
void CRadioModel::HopNetModel(CReceive&) {}

int CRadioModel::SetTransmitDelay(std::uint32_t ms) {
    Guard lock(*this);
    m_transmitter.settings.delayMs = ms;
    return 1;
}

// ---------------------------------------------------------------------------
// Parameters

int CRadioModel::SetModulation(std::uint16_t major, std::uint16_t detail) {
    Guard lock(*this);
    // Each setter compares before storing, so the federation hears only real changes; setting the
    // same value again posts nothing.
    const bool changed = major != m_params.majorModulation || detail != m_params.detailModulation;
    m_params.majorModulation = major;
    m_params.detailModulation = detail;
    if (changed) NotifyAttribute(HLA_ATTR_RF_MODULATION_TYPE);
    return 1;
}

int CRadioModel::SetBandwidth(float bandwidth) {
    // Non-finite input is refused with a library error before the lock is taken, and the stored
    // value stays as it was.
    if (!std::isfinite(bandwidth)) {
        hcy::Library().SetError("Non-finite value sent to SetRadioBandwidth.");
        return 0;
    }
    Guard lock(*this);
    // The float is widened to double before the comparison, matching the stored value's type.
    const double value = bandwidth;
    const bool changed = value != m_params.bandwidth;
    m_params.bandwidth = value;
    if (changed) {
        // Radios that hear within their own bandwidth: heard or silenced now.
        ReevaluateHeard();
        NotifyAttribute(HLA_ATTR_FREQUENCY_BANDWIDTH);
    }
    return 1;
}

int CRadioModel::SetSystem(std::uint16_t system) {
    Guard lock(*this);
    const bool changed = system != m_params.system;
    m_params.system = system;
    if (changed) NotifyAttribute(HLA_ATTR_RF_MODULATION_SYSTEM_TYPE);
    return 1;
}

int CRadioModel::SetXmitPower(double power) {
    if (!std::isfinite(power)) {
        hcy::Library().SetError("Non-finite value sent to SetRadioXmitPower.");
        return 0;
    }
    Guard lock(*this);
    const bool changed = power != m_transmitter.settings.power;
    m_transmitter.settings.power = power;
    if (changed) NotifyAttribute(HLA_ATTR_TRANSMITTED_POWER);
    return 1;
}

int CRadioModel::SetRelPosition(float x, float y, float z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        hcy::Library().SetError("Non-finite value sent to SetAntRelPosn.");
        return 0;
    }
    Guard lock(*this);
    const bool changed = x != m_params.antennaRelative.x || y != m_params.antennaRelative.y ||
                         z != m_params.antennaRelative.z;
    m_params.antennaRelative = {x, y, z};
    if (changed) NotifyAttribute(HLA_ATTR_RELATIVE_POSITION);
    return 1;
}

int CRadioModel::SetXYZPosition(double x, double y, double z) {
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(z)) {
        hcy::Library().SetError("Non-finite value sent to SetAntXYZPosn.");
        return 0;
    }
    Guard lock(*this);
    // With entity attach on, the world position comes only from matching Entity State PDUs, so
    // direct setting is refused.
    if (m_nEntityAttach) {
        hcy::Library().SetError("Cannot call SetXYZPosition in Entity-Attach mode");
        return 0;
    }
    const bool changed = x != m_params.antennaWorld.x || y != m_params.antennaWorld.y ||
                         z != m_params.antennaWorld.z;
    m_params.antennaWorld = {x, y, z};
    if (changed) NotifyAttribute(HLA_ATTR_WORLD_LOCATION);
    return 1;
}

int CRadioModel::SetWorldPosition(double latitude, double longitude, double altitude) {
    if (!std::isfinite(latitude) || !std::isfinite(longitude) || !std::isfinite(altitude)) {
        hcy::Library().SetError("Non-finite value sent to SetAntWorldPosn.");
        return 0;
    }
    Guard lock(*this);
    if (m_nEntityAttach) {
        hcy::Library().SetError("Cannot call SetWorldPosition in Entity-Attach mode");
        return 0;
    }
    // Geodetic to geocentric on the WGS-84 ellipsoid, with the constants as
    // the peers use them (truncated degrees-to-radians factor included).
    const double phi = latitude * 0.017453292;
    const double lambda = longitude * 0.017453292;
    const double sinPhi = std::sin(phi);
    // Worked example: latitude 0, longitude 0, altitude 0 gives sinPhi = 0 and n = 6378137, so x =
    // 6378137, y = 0 and z = 0. The z factor 0.993305621 equals 1 - 0.006694379.
    const double n = 6378137.0 / std::sqrt(1.0 - 0.006694379 * sinPhi * sinPhi);
    const double x = (n + altitude) * std::cos(phi) * std::cos(lambda);
    const double y = (n + altitude) * std::cos(phi) * std::sin(lambda);
    const double z = (n * 0.993305621 + altitude) * sinPhi;
    const bool changed = x != m_params.antennaWorld.x || y != m_params.antennaWorld.y ||
                         z != m_params.antennaWorld.z;
    m_params.antennaWorld = {x, y, z};
    if (changed) NotifyAttribute(HLA_ATTR_WORLD_LOCATION);
    return 1;
}

double CRadioModel::GetAntennaX() const {
    Guard lock(*this);
    // The antenna is the world position plus the relative offset, summed at each read, so either
    // part can change on its own.
    return m_params.antennaWorld.x + m_params.antennaRelative.x;
}
double CRadioModel::GetAntennaY() const {
    Guard lock(*this);
    return m_params.antennaWorld.y + m_params.antennaRelative.y;
}
double CRadioModel::GetAntennaZ() const {
    Guard lock(*this);
    return m_params.antennaWorld.z + m_params.antennaRelative.z;
}

int CRadioModel::SetNoiseLevel(double level) {
    if (!std::isfinite(level)) {
        hcy::Library().SetError("Non-finite value sent to SetRadioNoiseLevel.");
        return 0;
    }
    Guard lock(*this);
    // Noise level and receive gain are only stored, with no HLA notice and no re-evaluation.
    m_params.noiseLevel = level;
    return 1;
}

int CRadioModel::SetRecvGain(double gain) {
    if (!std::isfinite(gain)) {
        hcy::Library().SetError("Non-finite value sent to SetRadioRecvGain.");
        return 0;
    }
    Guard lock(*this);
    m_params.recvGain = gain;
    return 1;
}

int CRadioModel::SetEntityAttach(std::uint32_t on) {
    Guard lock(*this);
    m_nEntityAttach = on;
    // Turning attach on sets the library-wide acceptance of entity state. Turning it off leaves
    // that flag as it is.
    if (on) hcy::Library().m_bAcceptEntityState = true;
    return 1;
}

int CRadioModel::SetDoPropLossModel(std::uint32_t on) {
    Guard lock(*this);
    m_params.doPropLoss = on;
    return 1;
}
int CRadioModel::SetDoRoundEarthModel(std::uint32_t on) {
    Guard lock(*this);
    m_params.doRoundEarth = on;
    return 1;
}
int CRadioModel::SetDoTerrainModel(std::uint32_t on) {
    Guard lock(*this);
    m_params.doTerrain = on;
    return 1;
}
int CRadioModel::SetDoTunerModel(std::uint32_t on) {
    Guard lock(*this);
    m_params.doTuner = on;
    return 1;
}
int CRadioModel::SetDoSquelchModel(std::uint32_t on) {
    Guard lock(*this);
    m_params.doSquelch = on;
    return 1;
}
int CRadioModel::SetSharingMode(std::uint32_t mode) {
    Guard lock(*this);
    m_nSharingMode = mode;
    return 1;
}

int CRadioModel::SetEncoding(int code) {
    Guard lock(*this);
    // Code mapping: 0 becomes 4, codes 1 to 4 are kept, and 7 becomes 2 with m_nCecom set. Any
    // other code sets an error and keeps the previous m_nEncoding.
    m_nCecom = 0;  // cleared by every call, a refused one included
    switch (code) {
    case 1:
    case 2:
    case 3:
    case 4: m_nEncoding = static_cast<std::uint32_t>(code); return 1;
    case 7:
        m_nEncoding = 2;  // CVSD, sent as such
        m_nCecom = 1;
        return 1;
    case 0: m_nEncoding = 4; return 1;  // 16-bit PCM
    default: hcy::Library().SetError("Invalid encoding scheme"); return 0;
    }
}

int CRadioModel::SetMasterVolume(float volume) {
    // The test is written negated so that NaN, which fails both comparisons, is refused as well.
    if (!(volume >= 0.0f && volume <= 1.0f)) {
        hcy::Library().SetError("Master volume must be between 0.0 and 1.0.");
        return 0;
    }
    Guard lock(*this);
    m_fMasterVolume = volume;
    // Records with open squelch restart their receive paths so the new volume takes effect, and
    // active paths rescale their noise.
    for (auto& record : m_receiver.DisRecords())
        if (record->squelchOpen) StartReceivePaths(record.get());
    for (auto& path : m_receiver.PathList())
        if (path->IsActive()) path->UpdateNoiseVolume();
    return 1;
}

int CRadioModel::SetSquelchLevel(float level) {
    if (!std::isfinite(level)) {
        hcy::Library().SetError("Non-finite value sent to SetSquelchLevel.");
        return 0;
    }
    Guard lock(*this);
    m_params.squelchLevel = level;
    // Models that do not tune skip re-evaluation, but the noise is updated for every model.
    if (ReevaluatesOnSettings()) {
        for (auto& record : m_receiver.DisRecords()) {
            if (!ExerciseAccepted(record->exercise)) {  // never heard, whatever the squelch
                record->squelchOpen = false;
                StopReceivePaths(record.get(), false);
                continue;
            }
            // The model's squelch hook runs only when squelch modelling is on. ApplySquelch runs
            // either way and decides whether the paths start or stop.
            if (m_params.doSquelch) SquelchModel(*record);
            ApplySquelch(*record);
            if (record->squelchOpen)
                StartReceivePaths(record.get());
            else
                StopReceivePaths(record.get(), false);
        }
    }
    UpdateNoise();
    return 1;
}

int CRadioModel::SetOnOff(int on) {
    Guard lock(*this);
    // A keyed radio is unkeyed first, whichever way the switch goes, releasing with the source
    // that holds the key.
    if (IsKeyed()) {
        m_transmitter.ForgetWaiting();  // off for every source
        SetPTT(0, m_transmitter.Source());
    }
    if (!on) StopNoCodePrompt(nullptr);
    // The notice follows "on and not inhibited". For example, an inhibited radio switched off
    // stays not operational, so nothing is posted.
    const bool wasOn = m_nOn && !m_nInhibit;
    m_nOn = static_cast<std::uint32_t>(on);
    // The federation sees the radio off (status 0) or on again.
    if (wasOn != (m_nOn && !m_nInhibit)) NotifyAttribute(HLA_ATTR_TRANSMITTER_OPERATIONAL_STATUS);
    UpdateNoise();
    return 1;
}

int CRadioModel::SetSignalAtten(std::uint16_t site, std::uint16_t application, std::uint16_t entity,
                                float attenuation) {
    if (!std::isfinite(attenuation)) {
        hcy::Library().SetError("Non-finite value sent to SetRadioSignalAtten.");
        return 0;
    }
    Guard lock(*this);
    // Attenuation is keyed by site, application and entity without a radio index, so it covers
    // every radio of that entity. A later call overwrites the earlier one.
    m_receiver.Attenuations()[hcy::net::PackedKey(hcy::net::EntityId{site, application, entity})] =
        attenuation;
    return 1;
}

int CRadioModel::SetFrequency(double receiveHz, double transmitHz) {
    if (!std::isfinite(receiveHz) || !std::isfinite(transmitHz)) {
        hcy::Library().SetError("Non-finite value sent to SetRadioFrequency.");
        return 0;
    }
    Guard lock(*this);
    // An identical pair returns without retuning, so reception is not re-evaluated and no notice
    // is sent.
    if (transmitHz == m_params.xmitFrequency && receiveHz == m_params.recvFrequency) return 1;
    Retune(receiveHz, transmitHz);
    return 1;
}

void CRadioModel::Retune(double receiveHz, double transmitHz) {
    // Retune takes its own guard because models call it directly; the mutex is recursive, so
    // nesting under SetFrequency is allowed.
    Guard lock(*this);
    // Truncation is toward zero; for example, 30000000.7 Hz is stored as 30000000.
    m_params.recvFrequency = std::trunc(receiveHz);
    m_params.xmitFrequency = std::trunc(transmitHz);
    ReevaluateHeard();
    // A keyed radio announces the new frequency first. It is then released if the transmit
    // frequency is now 0, which sends the released state.
    if (IsKeyed()) SendTransmitterPdu();
    if (m_params.xmitFrequency == 0.0 && IsKeyed()) {
        m_transmitter.ForgetWaiting();  // off for every source
        SetPTT(0, m_transmitter.Source());
    }
    // FREQUENCY is posted on every retune, without a change test of its own.
    NotifyAttribute(HLA_ATTR_FREQUENCY);
}

int CRadioModel::SetNet(std::uint16_t net) {
    Guard lock(*this);
    m_params.net = net;
    // A net change re-evaluates reception and re-sends a keyed radio's PDU, but posts no HLA
    // attribute.
    ReevaluateHeard();
    if (IsKeyed()) SendTransmitterPdu();
    return 1;
}

double CRadioModel::GetRxFrequency() const {
    Guard lock(*this);
    return m_params.recvFrequency;
}

std::uint16_t CRadioModel::GetNet() const {
    Guard lock(*this);
    return m_params.net;
}

void CRadioModel::OnEntityStatePdu(const EntityStatePdu* pdu, std::uint32_t length) {
    // Short or null PDUs are dropped before locking. The exercise is compared on its low 8 bits,
    // so exercise 257 matches a PDU of exercise 1.
    if (!pdu || length < hcy::net::ENTITY_STATE_PDU_SIZE) return;
    Guard lock(*this);
    if (!m_nEntityAttach || pdu->header.exerciseId != (m_nExerciseId & 0xFF)) return;
    if (pdu->entityId.site != m_nSite || pdu->entityId.application != m_nApplication ||
        pdu->entityId.entity != m_nEntity)
        return;
    // Only the location is taken from a matching entity; the relative offset still applies on top
    // of it.
    m_params.antennaWorld = pdu->location;
}

// ---------------------------------------------------------------------------
// Shut-down

void CRadioModel::Shutdown() {
    // The dialog is closed and delayed sends cancelled before the guard is taken, because the
    // dialog's calls are made without m_mutex.
    if (m_statusDialog) m_statusDialog->Close();
    m_transmitter.CancelDelayed();
    Guard lock(*this);
    const std::uint32_t handle = m_nHlaHandle.load();
    // The HLA object is deleted only if one was registered.
    if (handle != 0xFFFFFFFFu) m_net->Post(hcy::WM_NETMGR_HLA_DELETE_OBJECT, 0, handle);
    for (auto& path : m_receiver.PathList()) path->DetachAll();
    m_receiver.PathList().clear();
    m_receiver.ClearDis();
    m_extraExercises.clear();
    // HLA records are reset before the list is cleared.
    for (auto& record : m_receiver.HlaRecords()) record->Reset();
    m_receiver.HlaRecords().clear();
    // Pending transmission ends are dropped before this guard's release would hand them to
    // devices.
    m_receiver.DropEnds();
    StopNoCodePrompt(nullptr);
}
