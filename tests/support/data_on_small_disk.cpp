#include "support/data_on_small_disk.hpp"

#include "support/host_process.hpp"

namespace quilmera::test {

namespace fs = std::filesystem;

DataOnSmallDisk::DataOnSmallDisk(const std::string& services) {
    fs::path data = data_folder(home.path());
    fs::create_directories(data);
    write_file(data / "services.json", services);
    fs::create_directory_symlink(store.path(), data / "whatsapp");
    disk = std::make_unique<SmallDisk>(data, 1 << 20);
}

std::string DataOnSmallDisk::file(const char* name) const {
    auto path = data_folder(home.path()) / name;
    return fs::exists(path) ? read_file(path) : "<absent>";
}

}  // namespace quilmera::test
