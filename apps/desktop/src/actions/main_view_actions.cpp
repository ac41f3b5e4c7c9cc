// The main view's settings-panel actions: virtual-camera registration, censor-image import and
// the insights report. The rules live in the files beside this one.

#include <QtConcurrent/QtConcurrentRun>

#include "actions/censor_image_import.hpp"
#include "actions/insights_export.hpp"
#include "actions/unix_time.hpp"
#include "veilcaster/core/translation.hpp"
#include "veilcaster/engine/censor_image_check.hpp"
#include "veilcaster/engine/insights_report.hpp"
#include "view/main_view.hpp"

namespace veilcaster::view {

void MainView::install_virtual_camera() {
  actions::start_camera_registration(actions_.camera_registration, deps_.actions.camera_backend);
  // The first status is already in the cell when the start call returns, so this redraw can show
  // it without waiting for the worker.
  redraw();
}

std::optional<actions::RegistrationStatus> MainView::registration_status() const {
  return actions_.camera_registration->get();
}

vcam::CameraSetup MainView::camera_setup() const {
  return deps_.actions.camera_backend ? deps_.actions.camera_backend->camera_setup()
                                      : vcam::CameraSetup::RegisterLibrary;
}

QVariantMap MainView::camera_registration() const {
  const auto status = actions_.camera_registration->get();
  // An empty map tells the panel that no registration has been started yet.
  if (!status) return {};
  return {{"text", QString::fromStdString(status->text)}, {"ok", status->ok}};
}

// Runs in three stages. The prompt's answer and the last stage run on this object's thread, as
// their context argument demands; the decode and the copy run on the import worker. The pick gets
// its number before the work is queued, so waiting imports can already see that they are stale.
// The worker tests this before it decodes, and the last stage tests it again for picks made in the
// meantime.
void MainView::pick_censor_image() {
  const auto title = core::tr("Use as censor image", "Als Zensurbild verwenden");
  deps_.actions.file_prompt->ask_for_file(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())))
      .then(this, [this](std::vector<std::filesystem::path> picked) {
        if (picked.empty()) return;  // cancelled: nothing to say
        const auto& file = picked.front();
        const auto app_dir = deps_.actions.app_dir();
        // The time is read once and handed to both the target name and the worker. With two
        // readings the copy could get a different name from the one the order object protects from
        // removal.
        const auto seconds = actions::unix_seconds(deps_.actions.now());
        // The worker receives this shared pointer and plain copies of its other inputs, so it
        // reads nothing from the view.
        auto order = actions_.censor_imports;
        const auto pick = order->pick(
            actions::censor_copy_path(app_dir, seconds, engine::censor_image_extension(file)));
        // The message concerns the newest pick, so a new pick clears an older failure before its
        // own result is known.
        actions_.censor_import_problem.reset();
        redraw();
        // Decoding a large picture takes a while: off the user-interface thread, one import after
        // the other, and the view is only touched again if it still exists.
        QtConcurrent::run(actions_.censor_import_worker.get(),
                          [order, pick, file, app_dir,
                           seconds]() -> std::optional<std::expected<std::filesystem::path, actions::ImportFailure>> {
                            if (!order->is_newest(pick)) return std::nullopt;  // a later pick replaces it
                            return actions::copy_censor_image(file, app_dir, seconds);
                          })
            .then(this, [this, order, pick,
                         app_dir](std::optional<std::expected<std::filesystem::path, actions::ImportFailure>> copy) {
              // The outer optional is empty when the worker skipped a stale pick: no file was
              // written and there is nothing to remove.
              if (!copy) return;
              if (!order->is_newest(pick)) {
                // Picked again while this one decoded: the later pick wins, this copy goes.
                if (*copy && order->may_discard(**copy, live_settings_.censor_image)) {
                  std::error_code ignored;
                  std::filesystem::remove(**copy, ignored);
                }
                // A stale import that failed ends here too, so its error does not show up beside a
                // newer pick.
                return;
              }
              if (!*copy) {
                actions_.censor_import_problem = actions::censor_import_problem(copy->error());
                redraw();
                return;
              }
              // New picks are numbered on this same thread, so none can come between the check
              // above and this call.
              change_settings([&](core::Settings& settings) { actions::adopt_censor_copy(settings, **copy, app_dir); });
            });
      });
}

void MainView::save_insights_report() {
  const auto& deps = deps_.actions;
  const auto app_dir = deps.app_dir();
  // One reading of the clock serves both the age of the crash log and the report's file name.
  const auto now = deps.now();
  // The values fill the context by position. The first three are all bool, so a swapped pair would
  // still compile and mislabel the state line.
  const std::string extra = actions::insights_extra_text(
      {window_active_, live_settings_.show_preview, capture_visible_, app_dir, deps.temp_dir(), now});
  const std::string content = engine::build_insights_report(shared(), live_settings_, extra);

  const auto file = actions::report_path(actions::report_folder(deps.desktop_folder(), app_dir),
                                         actions::unix_seconds(now));
  actions_.notice = actions::write_report(file, content);
  // The file manager opens only for a report that was written; after a failure the notice alone
  // tells the user.
  if (actions_.notice->ok) deps.reveal(file);
  redraw();
}

QVariantMap MainView::insights_notice() const {
  if (!actions_.notice) return {};
  return {{"text", QString::fromStdString(actions_.notice->text)}, {"ok", actions_.notice->ok}};
}

// FilePrompt is no QObject itself, so this casts across to the object's other base. A prompt
// without that base, or a missing one, gives a null pointer.
QObject* MainView::file_prompt() const { return dynamic_cast<QObject*>(deps_.actions.file_prompt.get()); }

}  // namespace veilcaster::view
