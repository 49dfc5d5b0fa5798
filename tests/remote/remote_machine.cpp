#include "tests/remote/remote_machine.h"

#include "service/machine.h"

namespace remote {
namespace {

sandbox::Options remoteUnits(const std::vector<std::string>& more) {
    sandbox::Options options;
    options.units = {VARNOK_SANDBOX_DIR "/units/test", VARNOK_WINDOW_UNITS_DIR, VARNOK_REMOTE_UNITS_DIR};
    options.units.insert(options.units.end(), more.begin(), more.end());
    return options;
}

} // namespace

RemoteMachine::RemoteMachine(const std::vector<std::string>& moreUnits) : fixture_(remoteUnits(moreUnits)) {
    if (!fixture_.up()) {
        error_ = fixture_.error().toStdString();
        return;
    }
    sshd_ = LoopbackSshd::up(fixture_.sandbox().busAddress(), error_);
    if (!sshd_)
        return;
    client_ = std::make_unique<SshClient>(sshd_->host());
    setMachine(sshd_->destination());
}

RemoteMachine::~RemoteMachine() {
    setMachine({});
    client_.reset();
    sshd_.reset();
}

std::vector<std::string> boxTexts(sim::MessageBoxes& boxes, std::size_t from) {
    std::vector<std::string> texts;
    const auto shown = boxes.shown();
    for (std::size_t i = from; i < shown.size(); ++i)
        texts.push_back(shown[i].text);
    return texts;
}

} // namespace remote
