/*
 * Turns the command line into a ReceiverOptions value and holds the help text. Parsing starts from
 * the struct's defaults and goes through the arguments once, left to right, overwriting the fields
 * that options name, so the last of a repeated option wins. The first argument that cannot be
 * accepted ends the walk with a message in error. Fields set before that point keep their new
 * values, so a caller has to look at error before using the rest.
 */
#include "receiver/receiver_options.h"

#include <charconv>
#include <string_view>

namespace vizora::receiver {

// The defaults quoted here (2047, 8080, 40, 25) repeat the initializers of ReceiverOptions, and
// the limit of 100 repeats the check in the parser; a change to one needs the other.
const char kReceiverUsage[] =
    "usage: vizora-receiver [--port N] [--bind ADDR] [--http PORT] [--http-bind ADDR] [--no-window]\n"
    "                       [--idle-timeout SEC] [--record FILE.avi [--record-fps N]]\n"
    "       vizora-receiver --help | --version\n"
    "Receives the Vizora webcam stream, shows it in a window and serves it over HTTP.\n"
    "  --port N           TCP port the sender connects to (default 2047; 0: any free port)\n"
    "  --bind ADDR        address that port listens on (default: every address)\n"
    "  --http PORT        HTTP port for viewers (default 8080; 0: any free port):\n"
    "                       /             a page showing the live picture\n"
    "                       /stream.mjpg  the Motion-JPEG stream (browsers, ffmpeg, VLC)\n"
    "                       /snapshot.jpg the newest picture\n"
    "  --http-bind ADDR   address the HTTP server listens on (default 127.0.0.1;\n"
    "                     0.0.0.0 lets other computers watch)\n"
    "  --no-window        run without a window (a server)\n"
    "  --idle-timeout SEC drop a sender that sends nothing for SEC seconds (default 40)\n"
    "  --record FILE.avi  also write what arrives to FILE.avi (Motion-JPEG), finished when\n"
    "                     the receiver ends; the pictures must keep one size\n"
    "  --record-fps N     frames per second of that movie (default 25, at most 100)\n"
    "  --help             show this text\n"
    "  --version          show the version\n"
    "One sender at a time: while one streams, further connections are closed at once.\n";

namespace {

// Takes the text only if the whole of it is a decimal number up to limit, and leaves value
// untouched otherwise. For an unsigned type from_chars accepts no sign and skips no blanks, so
// "-1", "+5" and an empty text fail.
bool ParseNumber(std::string_view text, uint32_t limit, uint32_t& value) {
  uint32_t parsed = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
  // "80x" parses as 80 but stops before the x, which the comparison with the end catches. A number
  // too large for 32 bits comes back as an error, not wrapped round.
  if (error != std::errc() || end != text.data() + text.size() || parsed > limit) return false;
  value = parsed;
  return true;
}

}  // namespace

ReceiverOptions ParseReceiverOptions(int argc, const char* const* argv) {
  ReceiverOptions options;
  for (int i = 1; i < argc; ++i) {
    std::string_view name = argv[i];
    std::string_view value;
    // An option that takes a value has to be in this list as well as in the chain below; otherwise
    // the argument after it would be read as an option of its own.
    const bool takesValue = name == "--port" || name == "--http" || name == "--http-bind" || name == "--idle-timeout" ||
                            name == "--bind" || name == "--record" || name == "--record-fps";
    // Splits at the first equals sign, so "--record=a=b.avi" gives the name "--record" and the
    // value "a=b.avi". This form does not consume the next argument.
    if (const size_t equals = name.find('='); equals != std::string_view::npos && name.starts_with("--")) {
      value = name.substr(equals + 1);
      name = name.substr(0, equals);
    } else if (takesValue) {
      if (i + 1 >= argc) {
        options.error = std::string(name) + " needs a value";
        return options;
      }
      value = argv[++i];
    }
    uint32_t number = 0;
    if (name == "--help" || name == "-h") {
      options.help = true;
    } else if (name == "--version") {
      options.version = true;
    } else if (name == "--no-window") {
      options.window = false;
    } else if (name == "--port" || name == "--http") {
      // The limit makes the cast to uint16_t below lossless; 0 passes, as it asks for any free
      // port.
      if (!ParseNumber(value, 65535, number)) {
        options.error = std::string(name) + " needs a port number from 0 to 65535: " + std::string(value);
        return options;
      }
      (name == "--port" ? options.port : options.httpPort) = static_cast<uint16_t>(number);
    } else if (name == "--http-bind" || name == "--bind") {
      if (value.empty()) {
        options.error = std::string(name) + " needs an address";
        return options;
      }
      (name == "--bind" ? options.bind : options.httpBind) = value;
    } else if (name == "--idle-timeout") {
      // ParseNumber checks no lower bound, so zero is turned away here.
      if (!ParseNumber(value, 86400, number) || number == 0) {
        options.error = "--idle-timeout needs a number of seconds from 1 to 86400: " + std::string(value);
        return options;
      }
      options.idleTimeoutSeconds = number;
    } else if (name == "--record") {
      if (value.empty()) {
        options.error = "--record needs a file name";
        return options;
      }
      options.recordPath = value;
    } else if (name == "--record-fps") {
      if (!ParseNumber(value, 100, number) || number == 0) {
        options.error = "--record-fps needs a number of frames per second from 1 to 100: " + std::string(value);
        return options;
      }
      options.recordFramesPerSecond = number;
    } else {
      // Quotes the argument as typed, with any "=value" part that name has lost. The index still
      // points at the option, since it moves on only for names in the list above.
      options.error = "unknown option " + std::string(argv[i]);
      return options;
    }
  }
  return options;
}

}  // namespace vizora::receiver
