#include "app/command_line.h"

#include "app/answer_output.h"

#include <QApplication>
#include <QStringList>

#include <cstdlib>
#include <vector>

namespace command_line {
namespace {

const QString hostOption = "host";

} // namespace

void describe(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        "Starts, stops, pauses and continues the services of this machine, or of another one, in one window.");
    // Qt's own options begin with one dash and a word (-platform, -reverse): read as letters
    // they would pass for -h or -v.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOption({hostOption,
                      "The services of HOST instead of this machine's: on Linux its systemd over ssh "
                      "([USER@]HOST[:PORT], as ssh is configured), on Windows its Service Control Manager.",
                      "HOST"});
}

Asked asked(int argc, char** argv) {
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    describe(parser);
    parser.parse(arguments);  // unknown arguments are Qt's or ignored: no error
    if (parser.isSet("help-all"))
        return {Question::helpAll, {}};
    if (parser.isSet("help"))
        return {Question::help, {}};
    if (parser.isSet("version"))
        return {Question::version, {}};
    if (!parser.isSet(hostOption))
        return {};
    // An empty name would quietly mean this machine, where the user meant another.
    const QString host = parser.value(hostOption);
    if (host.isEmpty())
        return {Question::hostMissing, {}};
    return {Question::none, host.toLocal8Bit().toStdString()};
}

void answer(Question question, char* program) {
    // Qt lists its own options only with an application object; this one shows no window, and
    // what it would say about its set-up is not part of the answer.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    char platformOption[] = "-platform";
    std::vector<char*> arguments{program};
    if (const char* platform = prepareAnswerOutput()) {
        arguments.push_back(platformOption);
        arguments.push_back(const_cast<char*>(platform));
    }
    int count = int(arguments.size());
    arguments.push_back(nullptr);
    QApplication application(count, arguments.data());
    const char* option = question == Question::helpAll       ? "--help-all"
                       : question == Question::help          ? "--help"
                       : question == Question::hostMissing   ? "--host"  // Qt's own error for it
                                                             : "--version";
    QCommandLineParser parser;
    describe(parser);
    parser.process(QStringList{QString::fromLocal8Bit(program), option});  // prints and exits
    std::exit(EXIT_FAILURE);  // not reached
}

} // namespace command_line
