// search and featured: one page of each platform's rows, and their posters when asked for.
#include "program.h"

namespace cli {

int run_rows(const Request& req) {
    if (!network_ready())
        return exit_failed;
    const cli::PlatformCall call = [&req](getdata::Platform p) {
        if (req.operation == Operation::Featured)
            return getdata::featured(req.settings, p, req.page);
        return getdata::search(req.settings, p, req.page, req.page_size, req.keyword);
    };
    // Before the searches: a run that cannot make its posters fails at once rather than after the service.
    cli::LoadedPosterMaker posters;
    if (!req.posters_dir.empty()) {
        if (const std::string why = make_output_dir(req.posters_dir, "海报"); !why.empty()) {
            print_err(why + "\n");
            return exit_failed;
        }
        posters = cli::load_poster_maker();
        if (!posters.maker) {
            print_err(posters.failure + "\n");
            return exit_failed;
        }
    }
    return cli::print_rows(req.platforms, call, req.format, standard_streams(),
                           {req.posters_dir, posters.maker.get()});
}

}  // namespace cli
