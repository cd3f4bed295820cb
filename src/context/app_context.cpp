/*
 * Builds the application context from constant package and configuration values, the access table
 * resolved from the grants, the page-API scripts, the asset table and the generated icon. The
 * assets are held by pointer, so the AssetTable must outlive the context. The threaded variant
 * runs the same build on a pthread with an 8 MiB stack, joins it, and turns a thrown exception or
 * missing result into one start-up error.
 */
#include "context/app_context.hpp"

#include <pthread.h>

#include <exception>

#include "context/app_identity.hpp"
#include "context/generated.hpp"
#include "context/page_api.hpp"

namespace quilmera {

namespace {

// 8 × 1024 × 1024 = 8,388,608 bytes.
constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

PackageInfo package_info() {
    PackageInfo info;
    info.product_name = std::string(kProductName);
    info.version = std::string(app_version());
    info.version_major = QUILMERA_VERSION_MAJOR;
    info.version_minor = QUILMERA_VERSION_MINOR;
    info.version_patch = QUILMERA_VERSION_PATCH;
    info.package_name = "quilmera";
    return info;
}

AppConfig app_config() {
    AppConfig config;
    config.product_name = std::string(kProductName);
    config.version = std::string(app_version());
    config.identifier = std::string(kAppIdentifier);
    config.frontend_dist = "../ui";
    config.global_page_api = true;
    config.app_permissions_defined = true;
    config.bundle.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns"};
    config.bundle.minimum_macos_version = "10.13";
    config.bundle.dmg_window_size = {660, 400};
    config.bundle.dmg_app_position = {180, 170};
    config.bundle.dmg_applications_link_position = {480, 170};
    return config;
}

// Shared by the caller and the thread. The pointers stay valid because the caller joins before
// returning.
struct BuildJob {
    const AssetTable* assets;
    const std::vector<CommandGrant>* grants;
    std::optional<AppContext> context;
    std::exception_ptr failure;
};

// Any exception is captured here, since it must not leave the thread's start function.
void* run_build_job(void* raw) {
    auto* job = static_cast<BuildJob*>(raw);
    try {
        job->context = build_app_context(*job->assets, *job->grants);
    } catch (...) {
        job->failure = std::current_exception();
    }
    return nullptr;
}

}  // namespace

AppContext build_app_context(const AssetTable& assets, const std::vector<CommandGrant>& grants) {
    AppContext context;
    context.package = package_info();
    context.config = app_config();
    context.access = AccessTable::resolve(grants);
    context.page_api_scripts = page_api_scripts();
    context.assets = &assets;
    context.default_icon_rgba = generated::kDefaultIconRgba;
    // These sizes describe the generated pixel data: 32 × 32 × 4 bytes.
    context.default_icon_width = 32;
    context.default_icon_height = 32;
    return context;
}

Result<AppContext> build_app_context_on_own_thread(const AssetTable& assets,
                                                   const std::vector<CommandGrant>& grants) {
    BuildJob job{&assets, &grants, std::nullopt, nullptr};
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) return Err{"unable to create thread with 8MiB stack"};
    pthread_t thread;
    // Short-circuit: if the stack size cannot be set, no thread is created.
    bool started = pthread_attr_setstacksize(&attributes, kContextStackSize) == 0 &&
                   pthread_create(&thread, &attributes, run_build_job, &job) == 0;
    // Destroyed on both paths; pthread_create has already taken the attributes it needed.
    pthread_attr_destroy(&attributes);
    if (!started) return Err{"unable to create thread with 8MiB stack"};
    pthread_join(thread, nullptr);
    // The exception's own text is not carried into the message.
    if (job.failure || !job.context)
        return Err{"the generated application context failed during its creation"};
    return std::move(*job.context);
}

}  // namespace quilmera
