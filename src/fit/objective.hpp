// The RMS objective as the search uses it: the same value, bit for bit, and
// the same console lines as the plain sequential pass (sqmall), computed
// faster in two ways.
//
// Incremental: every point's residual square is kept, with its foot-point
// warning, together with the parameters it came from. A curve whose
// semi-major axis is unchanged (bit for bit) since the last evaluation,
// while the focal distance, centre and rotation are unchanged too, keeps
// its squares; most line searches change one semi-major axis only.
//
// Parallel: the points to recompute are cut into chunks and shared out
// among a pool of threads, or computed on the calling thread alone when
// that has been faster at this many points (sharechoice.hpp). A chunk may be computed twice, when a thread
// that claimed it is slow to finish (see workpool.hpp); each copy works in
// storage of its own, and only the copy that finished first is taken. The
// sum stays on the calling thread, over all points in curve and point
// order, so the RMS does not depend on what was recomputed, on how many
// threads did it nor on which copy was kept.
//
// Arithmetic faults: every chunk keeps the first of its points that raised
// a flag, with the flags raised up to its warning and after it. Once the
// chunks are done, the calling thread goes through the steps in the order
// of the sequential pass, writes the warnings that come before the first
// step that raised a flag and raises the fault there.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <vector>

#include "fit/frame.hpp"
#include "model/params.hpp"
#include "model/real.hpp"
#include "model/tables.hpp"
#include "parallel/sharechoice.hpp"
#include "parallel/workpool.hpp"
#include "text/textout.hpp"

namespace orbilla {

struct objectiveoptions {
    int threads = 0;  // counting the calling thread; 0: one per logical processor
    // Tests only: every evaluation shared out, however small, instead of
    // on the calling thread alone when that has been measured to be faster.
    bool alwaysshare = false;
    bool incremental = true;
    // How long an idle worker polls before it blocks, in microseconds.
    int spin = 200;
    // Tests only: called on the computing thread before each copy of a
    // chunk, with the chunk's number in its evaluation and the copy's.
    std::function<void(int chunk, int copy)> onchunk;
};

class objective {
public:
    // Bound to `pts` for its life: a thread that is late may still read the
    // tables after an evaluation has returned, so they change only through
    // reload(). They must outlive the objective, whose threads are joined
    // when it ends.
    explicit objective(pointtables& pts, objectiveoptions opt = {});

    // The RMS of `par` over the tables, as sqmall gives it: the same value,
    // the same warning lines on `con` in point order, and the same
    // arithmetic fault, raised after the same warnings; the caller's own
    // flags are left as they were. Not thread-safe: one caller at a time.
    real rms(const params& par, textout& con);

    // Waits until no thread is inside an earlier evaluation, lets `change`
    // alter the tables, and drops everything kept, so that the next
    // evaluation recomputes every point.
    void reload(const std::function<void(pointtables&)>& change = {});

    int threads() const { return pool_.threads(); }
    // How many residuals the last evaluation computed.
    long recomputed() const { return recomputed_; }
    // Copies of chunks that were dropped because another copy had finished
    // first, over the objective's life; a late copy counts once it has
    // ended.
    long dropped() const;

private:
    struct curvecache {
        bool valid = false;
        real axis = 0;  // par[4 + k] the squares came from
        int npt = 0;
        int offset = 0;    // where its points start in square_, dt_, warned_
        int warnings = 0;  // how many of its points made tsolve warn
        // The first of its points whose residual raised a fault flag (0:
        // none), with the flags raised up to its warning and by the end of
        // its square.
        int fault = 0;
        int before = 0;
        int after = 0;
        int axisflags = 0;  // raised by its semi-axes, in this evaluation
    };
    // Only where its points are: an evaluation that changes the semi-axes
    // alone leaves every chunk as it was (see cut()).
    struct chunk {
        int k;
        int first;  // 1-based points first..last of curve k
        int last;
        std::size_t points() const { return static_cast<std::size_t>(last) + 1 - static_cast<std::size_t>(first); }
        bool operator==(const chunk&) const = default;
    };
    // What one copy of a chunk computes, per point and for the whole chunk;
    // the copy that finishes first is taken as a whole.
    struct chunkresult {
        std::vector<real> square;
        std::vector<real> dt;
        std::vector<unsigned char> warned;
        int warnings = 0;  // how many of its points made tsolve warn
        int fault = 0;     // as in curvecache, for the points of this chunk
        int before = 0;
        int after = 0;
        double seconds = 0;  // the time its points took
    };
    // One evaluation's work, self-contained: a thread that is still inside
    // it after the evaluation has ended reads only this and the point
    // tables, and writes only the results of its own copy.
    struct evaluation final : workjob {
        const pointtables* pts = nullptr;
        frame fr{};
        std::vector<semiaxes> axes;  // of curve k at k
        std::vector<chunk> chunks;
        std::vector<chunkresult> results;  // chunk i, copy c at slot(i, c)
        // Copies of each chunk of `chunks` whose storage is reserved; a new
        // cut sets it back to 0.
        int reserved = 0;
        const std::function<void(int, int)>* onchunk = nullptr;
        void compute(int i, int copy) override;
        static std::size_t slot(int i, int copy) {
            return static_cast<std::size_t>(i) * maxcopies + static_cast<std::size_t>(copy);
        }
    };

    // The running sum of an evaluation, with its first addition that raised
    // a flag: curve and point (0: none) and the flags.
    struct summed {
        real s = 0;
        int curve = 0;
        int point = 0;
        int flags = 0;
    };

    // Drops everything kept, once no late thread is inside an evaluation.
    void forget();
    void settle() const;

    // The steps of an evaluation, in their order.
    void fitcurves(int ncurve);
    bool sameshared(const params& par) const;
    long markstale(const params& par, bool keep);
    evaluation& idlejob();
    static bool place(std::vector<chunk>& chunks, std::size_t i, const chunk& p);
    void cut(evaluation& job, const frame& fr, long total, bool alone);
    void reserve(evaluation& job, bool alone);
    double gather(const evaluation& job, const params& par);
    summed addup();
    void replay(textout& con, int frameflags, const summed& sum, int rootflags) const;

    pointtables& pts_;
    objectiveoptions opt_;
    // Before the pool, which is stopped first: its threads may be inside.
    std::vector<std::unique_ptr<evaluation>> jobs_;
    workpool pool_;
    sharechoice choice_;
    bool sharedvalid_ = false;
    std::array<real, params::nshared> shared_{};  // the shared parameters of the kept squares
    std::vector<curvecache> curves_;
    // Per point, curve after curve: point j of curve k at its offset + j - 1.
    std::vector<real> square_;
    std::vector<real> dt_;
    std::vector<unsigned char> warned_;
    // The running sum after each curve: an evaluation that keeps curves
    // 1..k-1 starts its sum from the one after curve k - 1, which is what
    // adding their squares again would give, bit for bit.
    std::vector<real> partial_;
    int partialgood_ = 0;
    std::vector<chunk> stale_;
    std::vector<semiaxes> axes_;  // of curve k at k, in this evaluation
    long recomputed_ = 0;
};

}  // namespace orbilla
