#include "SimTarget.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "platform/SystemCommDriver.h"
#include "platform/WholeFile.h"
#include "sim/SimImage.h"

namespace zelvanor::sim {
namespace {

std::string Lower(std::string_view text) {
    std::string lower;
    lower.reserve(text.size());
    for (char c : text) {
        lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

std::vector<std::string_view> Split(std::string_view text) {
    std::vector<std::string_view> items;
    size_t start = 0;
    while (true) {
        const size_t comma = text.find(',', start);
        items.push_back(
            text.substr(start, comma == std::string_view::npos ? text.npos : comma - start));
        if (comma == std::string_view::npos) {
            return items;
        }
        start = comma + 1;
    }
}

std::mutex& SaveFailureMutex() {
    static std::mutex mutex;
    return mutex;
}

SaveFailureHandler& SaveFailureHandlerSlot() {
    static SaveFailureHandler handler;
    return handler;
}

}  // namespace

SaveFailureHandler SetSaveFailureHandler(SaveFailureHandler handler) {
    std::lock_guard lock(SaveFailureMutex());
    return std::exchange(SaveFailureHandlerSlot(), std::move(handler));
}

bool ParseSimOptions(std::string_view text, SimOptions& options, std::string& error) {
    if (text.empty()) {
        return true;
    }
    bool havePath = false;
    std::vector<std::string> seen;
    for (std::string_view item : Split(text)) {
        const size_t equals = item.find('=');
        if (equals == std::string_view::npos) {
            if (item.empty()) {
                error = "sim: empty option in \"" + std::string(text) + "\"";
                return false;
            }
            if (havePath) {
                error = "sim: unknown option \"" + std::string(item) +
                        "\" (a chip file is already named; options are chip=, adapter=, timing=, "
                        "state=)";
                return false;
            }
            havePath = true;
            options.filePath = std::string(item);  // as given: opening it is the open's job
            continue;
        }
        const std::string key = Lower(item.substr(0, equals));
        const std::string_view value = item.substr(equals + 1);
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) {
            error = "sim: option \"" + key + "\" given twice";
            return false;
        }
        seen.push_back(key);
        const std::string lowerValue = Lower(value);
        if (key == "chip") {
            if (lowerValue == "at89s8252") {
                options.chip = ChipKind::AT89S8252;
            } else if (lowerValue == "at89s53") {
                options.chip = ChipKind::AT89S53;
            } else {
                error = "sim: unknown chip \"" + std::string(value) +
                        "\" (chip=AT89S8252 or chip=AT89S53)";
                return false;
            }
        } else if (key == "adapter") {
            const auto wiring = AdapterByName(value);
            if (!wiring) {
                error = "sim: unknown adapter \"" + std::string(value) +
                        "\" (Pellorin, Vashtel, Trevalk, Morvik, PonyProg or default)";
                return false;
            }
            options.adapter = *wiring;
        } else if (key == "timing") {
            if (lowerValue == "on") {
                options.timing = true;
            } else if (lowerValue == "off") {
                options.timing = false;
            } else {
                error = "sim: timing must be on or off, not \"" + std::string(value) + "\"";
                return false;
            }
        } else if (key == "state") {
            if (value.empty()) {
                error = "sim: state= needs a file path";
                return false;
            }
            options.statePath = std::string(value);
        } else {
            error = "sim: unknown option \"" + std::string(item) +
                    "\" (options are a chip file, chip=, adapter=, timing=, state=)";
            return false;
        }
    }
    return true;
}

SimTarget::SimTarget(SimOptions options) : options_(std::move(options)), chip_(options_.chip) {
    chip_.SetTiming(options_.timing, options_.writeCycleMs);
}

std::string SimTarget::LastSaveError() {
    std::lock_guard lock(mutex_);
    return saveError_;
}

std::unique_ptr<SimCommPort> SimCommPort::Open(std::shared_ptr<SimTarget> target,
                                               std::string& error) {
    if (!target) {
        error = "sim: no target";
        return nullptr;
    }
    {
        std::lock_guard lock(target->mutex_);
        if (target->open_) {
            error = "sim: the simulated port is already open";
            return nullptr;
        }
        const std::string& path = target->options_.filePath;
        if (!path.empty()) {
            // The file is read first, so that one that cannot be read says
            // so; then what would fail at close is refused at open, so that no
            // session's writes are lost for want of a place to save them. The
            // chip changes only once both have passed.
            SimChip loaded = target->chip_;
            const LoadResult result = LoadImage(path, loaded, error);
            if (result == LoadResult::Failed || !CanSaveImage(path, error)) {
                error = "sim: " + error;
                return nullptr;
            }
            if (result == LoadResult::Missing) {
                loaded.Erase();
            }
            target->chip_ = loaded;
        }
        target->open_ = true;
    }
    std::unique_ptr<SimCommPort> port(new SimCommPort(std::move(target)));
    std::lock_guard lock(port->target_->mutex_);
    port->DriveChip();
    return port;
}

SimCommPort::SimCommPort(std::shared_ptr<SimTarget> target) : target_(std::move(target)) {}

SimCommPort::~SimCommPort() {
    std::string failure;
    {
        std::lock_guard lock(target_->mutex_);
        RecordPins();
        outputs_ = {};
        DriveChip();
        const std::string& path = target_->options_.filePath;
        target_->saveError_.clear();
        if (!path.empty()) {
            std::string error;
            if (!SaveImage(path, target_->chip_, error)) {
                target_->saveError_ = "sim: " + error;
                failure = target_->saveError_;
            }
        }
        target_->open_ = false;
    }
    if (!failure.empty()) {
        SaveFailureHandler handler;
        {
            std::lock_guard lock(SaveFailureMutex());
            handler = SaveFailureHandlerSlot();
        }
        if (handler) {
            handler(failure);
        }
    }
}

void SimCommPort::RecordPins() {
    const std::string& path = target_->options_.statePath;
    if (path.empty()) {
        return;
    }
    const PinLevels pins = ChipPins(target_->options_.adapter, outputs_);
    const std::string text = std::string("reset=") + (pins.reset ? "1" : "0") +
                             "\nscl=" + (pins.scl ? "1" : "0") +
                             "\nmosi=" + (pins.mosi ? "1" : "0") + "\n";
    // A testing aid: a state file that cannot be written is left out, while
    // the chip file's save goes on as usual.
    std::string ignored;
    platform::ReplaceWholeFile(path, text, ignored);
}

void SimCommPort::DriveChip() {
    const PinLevels pins = ChipPins(target_->options_.adapter, outputs_);
    target_->chip_.SetPins(pins.reset, pins.scl, pins.mosi);
}

bool SimCommPort::GetState(platform::LineSettings& settings) {
    std::lock_guard lock(target_->mutex_);
    settings = settings_;
    return true;
}

bool SimCommPort::SetState(const platform::LineSettings& settings) {
    if (settings.baud <= 0 || settings.byteSize < 5 || settings.byteSize > 8) {
        return false;
    }
    std::lock_guard lock(target_->mutex_);
    settings_ = settings;
    return true;
}

bool SimCommPort::EscapeFunction(platform::Escape function) {
    std::lock_guard lock(target_->mutex_);
    switch (function) {
        case platform::Escape::SetRts:
            outputs_.rts = true;
            break;
        case platform::Escape::ClrRts:
            outputs_.rts = false;
            break;
        case platform::Escape::SetDtr:
            outputs_.dtr = true;
            break;
        case platform::Escape::ClrDtr:
            outputs_.dtr = false;
            break;
        case platform::Escape::SetBreak:
            outputs_.txdBreak = true;
            break;
        case platform::Escape::ClrBreak:
            outputs_.txdBreak = false;
            break;
        default:
            return false;
    }
    DriveChip();
    return true;
}

bool SimCommPort::GetModemStatus(uint32_t& status) {
    std::lock_guard lock(target_->mutex_);
    status = StatusBits(target_->options_.adapter, target_->chip_.Miso());
    return true;
}

bool SimCommPort::GetQueueCounts(uint32_t& inQueue, uint32_t& outQueue) {
    return GetInQueue(inQueue) && GetOutQueue(outQueue);
}

bool SimCommPort::GetInQueue(uint32_t& inQueue) {
    std::lock_guard lock(target_->mutex_);
    inQueue = static_cast<uint32_t>(input_.size());
    return true;
}

bool SimCommPort::GetOutQueue(uint32_t& outQueue) {
    outQueue = 0;  // everything written has reached the chip already
    return true;
}

bool SimCommPort::Read(void* buffer, size_t count, size_t& read) {
    std::lock_guard lock(target_->mutex_);
    read = std::min(count, input_.size());
    auto* out = static_cast<uint8_t*>(buffer);
    std::copy_n(input_.begin(), read, out);
    input_.erase(input_.begin(), input_.begin() + static_cast<std::ptrdiff_t>(read));
    return true;
}

bool SimCommPort::Write(const void* data, size_t count, size_t& written) {
    std::lock_guard lock(target_->mutex_);
    const auto* bytes = static_cast<const uint8_t*>(data);
    for (size_t i = 0; i < count; ++i) {
        if (target_->chip_.Reset()) {
            continue;  // a chip in reset does not run its interpreter
        }
        const std::string reply = target_->basic_.Receive(bytes[i]);
        input_.insert(input_.end(), reply.begin(), reply.end());
    }
    written = count;
    return true;
}

std::unique_ptr<SimCommPort> OpenSim(const SimOptions& options, std::string& error) {
    return SimCommPort::Open(std::make_shared<SimTarget>(options), error);
}

SimCommDriver::SimCommDriver(SimOptions options)
    : target_(std::make_shared<SimTarget>(std::move(options))) {}

std::unique_ptr<platform::CommPort> SimCommDriver::Open(int32_t /*portNumber*/,
                                                        std::string& error) {
    return SimCommPort::Open(target_, error);
}

void RegisterSimScheme() {
    platform::RegisterCommScheme(
        "sim",
        [](const std::string& text, std::string& error) -> std::unique_ptr<platform::CommPort> {
            SimOptions options;
            if (!ParseSimOptions(text, options, error)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return nullptr;
            }
            static std::mutex mutex;
            static std::map<std::string, std::shared_ptr<SimTarget>> targets;
            std::shared_ptr<SimTarget> target;
            {
                std::lock_guard lock(mutex);
                auto& slot = targets[text];
                if (!slot) {
                    slot = std::make_shared<SimTarget>(std::move(options));
                }
                target = slot;
            }
            std::unique_ptr<platform::CommPort> port = SimCommPort::Open(std::move(target), error);
            if (!port) {
                std::fprintf(stderr, "%s\n", error.c_str());
            }
            return port;
        });
}

}  // namespace zelvanor::sim
