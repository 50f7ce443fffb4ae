/*
 * Turns a command name and its JSON arguments into one answer by way of a constant table. dispatch
 * finds the row and runs it on the calling thread or posts it to the pool. Either way the row's
 * instance of the run template reads the arguments, calls the body, and writes the value or the
 * error as compact JSON. Main-thread and worker bodies share one CommandContext, which the
 * constructor completes before the first call. Of the bodies here, connect takes the busy gate
 * itself, and install_update hands the gate on to the installation.
 */
#include "desktop/dispatcher.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <utility>

#include "core/app/connection_commands.h"
#include "core/app/import_text.h"
#include "core/app/install_core.h"
#include "core/app/library_commands.h"
#include "core/app/ping_profiles.h"
#include "core/app/preview_config.h"
#include "core/app/readiness.h"
#include "core/app/subscription_refresh.h"
#include "core/base/char_prefix.h"
#include "core/connection/releases_url.h"
#include "desktop/command_args.h"
#include "desktop/command_error.h"
#include "desktop/update/update_install.h"

namespace orvane {
namespace {

using vpn_core::Uuid;
// What most bodies return. install_update has a plain string as its error instead, which is why
// failure has two overloads.
template <typename T>
using Outcome = std::expected<T, CommandError>;

// The reply of open_bin_dir and restart_as_admin.
struct NoResult {};

// A core error as the command's error.
template <typename T>
Outcome<T> core_outcome(vpn_core::Result<T> result) {
  if (!result) return std::unexpected(CommandError(std::move(result).error()));
  return std::move(*result);
}

// --- reply records as the page reads them ---------------------------------------------------------------------

std::string reply_json(const NoResult&) { return "null"; }
// run picks the overload by the type of the body's value, so a body with a new result type needs
// one here. The overloads must stay above run: for vpn_core types, argument-dependent lookup at
// instantiation searches their own namespaces and would not find a later one in this namespace.
std::string reply_json(const vpn_core::Status& status) { return vpn_core::serialize_status(status); }
std::string reply_json(const vpn_core::Library& library) { return vpn_core::library_to_json(library); }
std::string reply_json(const vpn_core::AppSettings& settings) { return vpn_core::settings_to_json(settings); }
std::string reply_json(const vpn_core::ImportResult& result) { return vpn_core::import_result_to_json(result); }
std::string reply_json(const vpn_core::UpdateAllResult& result) { return vpn_core::update_all_result_to_json(result); }
std::string reply_json(const UpdateSnapshot& snapshot) { return serialize_update_snapshot(snapshot); }
std::string reply_json(const vpn_core::CoreInfo& info) {
  return vpn_core::to_compact_json(vpn_core::core_info_json(info));
}
std::string reply_json(const vpn_core::ConfigPreview& preview) {
  return vpn_core::to_compact_json(vpn_core::config_preview_to_json(preview));
}
std::string reply_json(const vpn_core::Readiness& readiness) {
  return vpn_core::to_compact_json(vpn_core::readiness_to_json(readiness));
}
std::string reply_json(const std::vector<vpn_core::PingResult>& results) {
  return vpn_core::to_compact_json(vpn_core::ping_results_to_json(results));
}

// --- argument readers: the page's keys of each command, in order ------------------------------------------------

struct NoArgs {};

// Looks at nothing in the payload, so a call that carries extra keys still runs.
ArgResult<NoArgs> no_args(const ArgReader&) { return NoArgs{}; }
ArgResult<std::optional<Uuid>> optional_id(const ArgReader& args) { return args.optional_id("id"); }
ArgResult<Uuid> required_id(const ArgReader& args) { return args.required_id("id"); }
ArgResult<std::string> text_arg(const ArgReader& args) { return args.required_text("text"); }
ArgResult<vpn_core::AppSettings> settings_arg(const ArgReader& args) { return args.required_settings("settings"); }
ArgResult<vpn_core::CoreKind> kind_arg(const ArgReader& args) { return args.required_core_kind("kind"); }
ArgResult<std::vector<Uuid>> ids_arg(const ArgReader& args) { return args.required_ids("ids"); }

// --- bodies: one core/app operation each ----------------------------------------------------------------------

Outcome<vpn_core::Status> get_status(CommandContext& c, NoArgs) { return vpn_core::current_status(*c.app); }

Outcome<vpn_core::Status> connect(CommandContext& c, std::optional<Uuid> id) {
  // Without a permit the call ends as Busy before any connection work starts; it does not wait for
  // the gate.
  auto permit = c.busy_gate->try_acquire();
  if (!permit) return std::unexpected(command_errors::Busy{});
  auto status = vpn_core::connect_with_auto_select(*c.app, id, c.connect_system);
  // The gate is free before the answer is built and sent, so a page that calls connect again on
  // receiving the answer is not refused because of this call.
  permit->release();
  return core_outcome(std::move(status));
}

// Does not ask for the busy gate, so unlike connect it is not answered with Busy while an attempt
// or an installation holds it.
Outcome<vpn_core::Status> disconnect(CommandContext& c, NoArgs) { return vpn_core::disconnect(*c.app); }

Outcome<vpn_core::Status> recheck_connection(CommandContext& c, NoArgs) {
  return core_outcome(vpn_core::recheck_connection(*c.app));
}

// A declined elevation prompt and a platform without one read as the refusal; other failures carry their code.
std::string elevated_restart_failure(const platform::LaunchRefusal& refusal) {
  // The code appears only when both flags are false: a refusal with code 5 then ends in "(код 5)",
  // while a declined prompt gives the text below without a number.
  if (!refusal.declined_by_user && !refusal.unsupported) {
    return fmt::format("не удалось перезапустить Orvane с правами администратора (код {})", refusal.code);
  }
  return "не удалось перезапустить Orvane с правами администратора — запрос UAC отклонён";
}

Outcome<NoResult> restart_as_admin(CommandContext& c, NoArgs) {
  // The steps run from the harmless to the final one: find the executable, start the elevated
  // copy, then exit. A failure in either of the first two returns early, and this process keeps
  // running.
  auto executable = c.shell.own_executable();
  if (!executable) {
    return std::unexpected(CommandError(
        vpn_core::io_error("определение пути к приложению", vpn_core::IoError::from_error_code(executable.error()))));
  }
  // The new copy reads this id with wait_pid_argument, and its process_entry waits for this
  // process to end before going on. Process 4242 passes "--wait-pid=4242".
  const std::string parameters = fmt::format("--wait-pid={}", platform::current_process_id());
  // Nothing of this process's own command line goes along, and no working directory is given.
  if (auto launched = c.shell.launch_elevated(platform::ElevatedLaunch{*executable, parameters, {}}); !launched) {
    return std::unexpected(CommandError(vpn_core::errors::Platform{elevated_restart_failure(launched.error())}));
  }
  // Called before the answer goes out, because dispatch sends the reply only after this body has
  // returned.
  c.shell.exit_app();
  return NoResult{};
}

Outcome<NoResult> open_bin_dir(CommandContext& c, NoArgs) {
  const std::filesystem::path folder = vpn_core::core_bin_dir(c.app->data_dir);
  if (auto opened = c.shell.open_folder(folder); !opened) {
    return std::unexpected(
        CommandError(vpn_core::io_error(fmt::format("открытие {} в проводнике", vpn_core::path_text(folder)),
                                        vpn_core::IoError::from_error_code(opened.error()))));
  }
  return NoResult{};
}

Outcome<vpn_core::Library> get_library(CommandContext& c, NoArgs) { return vpn_core::get_library(*c.app); }

// Like the other bodies that change the library, this answers with a Library record rather than
// null, so the page gets its data without a second call.
Outcome<vpn_core::Library> select_profile(CommandContext& c, Uuid id) {
  return core_outcome(vpn_core::select_profile(*c.app, id));
}

Outcome<vpn_core::Library> select_auto(CommandContext& c, NoArgs) {
  return core_outcome(vpn_core::select_auto(*c.app));
}

Outcome<vpn_core::Library> remove_profile(CommandContext& c, Uuid id) {
  return core_outcome(vpn_core::remove_profile(*c.app, id));
}

Outcome<vpn_core::Library> remove_subscription(CommandContext& c, Uuid id) {
  return core_outcome(vpn_core::remove_subscription(*c.app, id));
}

Outcome<vpn_core::Library> update_subscription(CommandContext& c, Uuid id) {
  return core_outcome(vpn_core::update_subscription(*c.app, id));
}

Outcome<vpn_core::AppSettings> get_settings(CommandContext& c, NoArgs) { return vpn_core::current_settings(*c.app); }

Outcome<vpn_core::ImportResult> import_text(CommandContext& c, const std::string& text) {
  return core_outcome(vpn_core::import_text(*c.app, text));
}

Outcome<vpn_core::UpdateAllResult> update_all_subscriptions(CommandContext& c, NoArgs) {
  return core_outcome(vpn_core::update_all_subscriptions(*c.app));
}

Outcome<UpdateSnapshot> get_app_update(CommandContext& c, NoArgs) { return read_update_snapshot(*c.update); }

// get_app_update only reads the snapshot and stays on the main thread; this one performs the
// check, with emit at hand for events along the way, and so has a worker row.
Outcome<UpdateSnapshot> check_app_update(CommandContext& c, NoArgs) {
  return run_update_check(*c.update, c.emit, c.make_updater);
}

// Its refusals and failures are plain texts. After a success the program is ending; the page may still read the
// null answer.
std::expected<NoResult, std::string> install_update(CommandContext& c, NoArgs) {
  // The gate is passed down instead of being acquired here, and so is exit_app: the installation
  // decides when to take the one and call the other.
  auto installed =
      install_app_update(*c.update, *c.busy_gate, *c.app, c.emit, c.make_updater, c.shell.installer, c.shell.exit_app);
  if (!installed) return std::unexpected(std::move(installed).error());
  return NoResult{};
}

Outcome<vpn_core::AppSettings> save_settings(CommandContext& c, vpn_core::AppSettings settings) {
  // The result has two levels. An error in saved means that the save itself failed; an error in
  // saved->autostart means that the settings were written but the autostart entry did not follow.
  // The outer check must come first, since the inner field exists only when saved holds a value.
  // In the second case the page gets the error text and not the stored settings.
  auto saved = vpn_core::save_settings(*c.app, std::move(settings), c.sync_autostart);
  if (!saved) return std::unexpected(CommandError(std::move(saved).error()));
  if (!saved->autostart) return std::unexpected(command_errors::AutostartAfterSave{saved->autostart.error().message()});
  return std::move(saved->settings);
}

Outcome<vpn_core::CoreInfo> install_core(CommandContext& c, vpn_core::CoreKind kind) {
  // releases_url has already been through with_defaults, so an empty address in the caller's
  // context has been replaced by the configured one.
  return core_outcome(vpn_core::install_core(*c.app, kind, c.emit, c.releases_url));
}

Outcome<vpn_core::ConfigPreview> preview_config(CommandContext& c, std::optional<Uuid> id) {
  return core_outcome(vpn_core::preview_config(*c.app, id));
}

Outcome<vpn_core::Readiness> get_readiness(CommandContext& c, NoArgs) { return vpn_core::get_readiness(*c.app); }

// Takes its resolver from connect_system, the same object that connect uses, so replacing it there
// changes both commands.
Outcome<std::vector<vpn_core::PingResult>> ping_profiles(CommandContext& c, const std::vector<Uuid>& ids) {
  return vpn_core::ping_profiles(*c.app, ids, c.connect_system.resolver);
}

// --- the table ------------------------------------------------------------------------------------------------

Answer failure(std::string_view text) { return Answer{false, vpn_core::to_compact_json(vpn_core::Json(text))}; }

// Both overloads give ok = false and a JSON string, so the page decodes every error in the same
// way.
Answer failure(const CommandError& error) {
  return Answer{false, vpn_core::to_compact_json(command_error_to_value(error))};
}

// Reads the arguments, runs the body on them and writes its answer.
template <auto read, auto body>
Answer run(CommandContext& context, std::string_view name, const CallArgs& args) {
  // The reader is given the command's name because the refusal texts contain it. A refusal returns
  // on the next line, before the body has been called.
  auto arguments = read(ArgReader(name, args));
  if (!arguments) return failure(arguments.error().text);
  // The value stays in arguments until run returns, so a body may take it by const reference, as
  // import_text and ping_profiles do. A reader whose value does not fit the body's parameter fails
  // to compile.
  auto outcome = body(context, std::move(*arguments));
  // Outcome errors go to the CommandError overload, and the string of install_update goes to the
  // text overload.
  if (!outcome) return failure(outcome.error());
  return Answer{true, reply_json(*outcome)};
}

// One table row. The run template gives every reader and body pair the same signature, so a plain
// function pointer is enough and the whole table can be constexpr.
struct Command {
  std::string_view name;
  RunsOn runs_on;
  Answer (*run)(CommandContext&, std::string_view name, const CallArgs& args);
};

constexpr RunsOn kMain = RunsOn::MainThread;
constexpr RunsOn kWorker = RunsOn::Worker;

// Names must be unique: find_command stops at the first match, so a second row with the same name
// would never run. The name is what the page sends and may differ from the function, as
// "install_app_update" runs install_update. A body that may take long belongs on kWorker, because
// a kMain row holds up the thread that called dispatch.
constexpr std::array kCommands{
    Command{"get_status", kMain, run<no_args, get_status>},
    Command{"connect", kWorker, run<optional_id, connect>},
    Command{"disconnect", kWorker, run<no_args, disconnect>},
    Command{"restart_as_admin", kMain, run<no_args, restart_as_admin>},
    Command{"open_bin_dir", kMain, run<no_args, open_bin_dir>},
    Command{"get_library", kWorker, run<no_args, get_library>},
    Command{"select_profile", kWorker, run<required_id, select_profile>},
    Command{"select_auto", kWorker, run<no_args, select_auto>},
    Command{"remove_profile", kWorker, run<required_id, remove_profile>},
    Command{"remove_subscription", kWorker, run<required_id, remove_subscription>},
    Command{"update_subscription", kWorker, run<required_id, update_subscription>},
    Command{"get_settings", kWorker, run<no_args, get_settings>},
    Command{"import_text", kWorker, run<text_arg, import_text>},
    Command{"update_all_subscriptions", kWorker, run<no_args, update_all_subscriptions>},
    Command{"get_app_update", kMain, run<no_args, get_app_update>},
    Command{"check_app_update", kWorker, run<no_args, check_app_update>},
    Command{"install_app_update", kWorker, run<no_args, install_update>},
    Command{"save_settings", kWorker, run<settings_arg, save_settings>},
    Command{"install_core", kWorker, run<kind_arg, install_core>},
    Command{"preview_config", kWorker, run<optional_id, preview_config>},
    Command{"get_readiness", kWorker, run<no_args, get_readiness>},
    Command{"ping_profiles", kWorker, run<ids_arg, ping_profiles>},
    Command{"recheck_connection", kWorker, run<no_args, recheck_connection>},
};

// The pointer leads into the constant table, so it stays valid for the whole run of the program
// and can be handed to a worker. It is null for an unknown name.
const Command* find_command(std::string_view name) {
  const auto found = std::ranges::find(kCommands, name, &Command::name);
  return found == kCommands.end() ? nullptr : &*found;
}

// The program's own release listings and self-updater wherever the context leaves them empty.
CommandContext with_defaults(CommandContext context) {
  // A value set by the caller wins over the default. context.app must not be null here, since its
  // data folder is read for the updater.
  if (context.releases_url.empty()) context.releases_url = vpn_core::configured_releases_url();
  context.make_updater = updater_or_built_in(std::move(context.make_updater), context.app->data_dir);
  return context;
}

}  // namespace

// The views point at the string literals of the table, so they outlive the returned vector.
std::vector<std::string_view> command_names() {
  std::vector<std::string_view> names;
  names.reserve(kCommands.size());
  for (const Command& command : kCommands) names.push_back(command.name);
  return names;
}

Dispatcher::Dispatcher(CommandContext context) : context_(with_defaults(std::move(context))) {}

// pool_ is declared after context_ and is therefore destroyed first, while the context that
// running bodies use by reference still exists. Swapping the two members would break that.
Dispatcher::~Dispatcher() = default;

// Static, so a caller can ask where a command belongs before it has a Dispatcher.
std::optional<RunsOn> Dispatcher::runs_on(std::string_view name) {
  const Command* command = find_command(name);
  if (!command) return std::nullopt;
  return command->runs_on;
}

void Dispatcher::dispatch(std::string_view name, std::string_view args_json, Reply reply) {
  const Command* command = find_command(name);
  if (!command) {
    // An unknown name is answered at once on the calling thread, whichever thread that is.
    reply(failure(fmt::format("Command {} not found", vpn_core::quoted_input(name))));
    return;
  }
  // Nothing here switches threads: these rows run wherever dispatch was called, so the caller must
  // be on the main thread for them.
  if (command->runs_on == RunsOn::MainThread) {
    reply(command->run(context_, command->name, CallArgs::from_text(std::string(args_json))));
    return;
  }
  // The task may start after dispatch has returned, when the text behind name and args_json may be
  // gone. It therefore owns a copy of the arguments and uses the name stored in the table.
  pool_.post([this, command, args = std::string(args_json), reply = std::move(reply)]() mutable {
    reply(command->run(context_, command->name, CallArgs::from_text(std::move(args))));
  });
}

}  // namespace orvane
