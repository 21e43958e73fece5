// The simulated web with its venue, started on a free loopback port over a fresh folder for one
// benchmark, and removed with it.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

#include "SimulatedWeb/Server/Web.h"
#include "SimulatedWeb/Venue/VenueService.h"

struct BenchWeb {
    std::filesystem::path folder;
    std::unique_ptr<simweb::Web> web;
    std::unique_ptr<simweb::venue::VenueService> venue;

    explicit BenchWeb(const std::string& name)
        : folder(std::filesystem::temp_directory_path() / (name + "-" + std::to_string(::getpid()))) {
        std::filesystem::remove_all(folder);
        web = std::make_unique<simweb::Web>(simweb::Web::Options{folder / "Simulated Web", {"norvane.test"}, {}});
        std::string error;
        if (!web->open(error)) throw std::runtime_error(error);
        venue = std::make_unique<simweb::venue::VenueService>(*web);
        if (!web->start(error)) throw std::runtime_error(error);
    }
    ~BenchWeb() {
        web.reset(); // the server stops before the venue its routes call goes
        std::filesystem::remove_all(folder);
    }
    BenchWeb(const BenchWeb&) = delete;
    BenchWeb& operator=(const BenchWeb&) = delete;
};
