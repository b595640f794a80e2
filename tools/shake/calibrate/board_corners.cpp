#include "board_corners.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

#include "tool_error.h"

namespace shake {

namespace {

int worker_count(int threads)
{
    return threads > 0 ? threads : static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
}

} // namespace

bool find_board_corners(const cv::Mat &frame, const board_spec &board, std::vector<cv::Point2f> &corners)
{
    cv::Mat grey = frame;
    if (frame.channels() != 1)
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    const cv::Size pattern(board.corners_across(), board.corners_down());
    corners.clear();
    // The sector-based detector fits each corner's saddle over its
    // neighbourhood, copes with a lens's bending of the board's lines and
    // rejects a frame without the whole board quickly; the classic
    // detector spends seconds on a textured frame without one.
    // The accurate search (on a picture upsampled twice) takes four times
    // as long: only a frame with the board gets it.
    if (!cv::findChessboardCornersSB(grey, pattern, corners, cv::CALIB_CB_NORMALIZE_IMAGE))
        return false;
    std::vector<cv::Point2f> fine;
    if (!cv::findChessboardCornersSB(grey, pattern, fine, cv::CALIB_CB_ACCURACY | cv::CALIB_CB_NORMALIZE_IMAGE))
        return false;
    corners = fine;
    return true;
}

board_search search_board(frame_source &source, const board_spec &board, int threads)
{
    board_search out;
    const int step = std::max(1, (source.count() + board_frames_searched - 1) / board_frames_searched);
    const int workers = worker_count(threads);
    cv::Mat frame;
    // The frames are shared out over our own workers; OpenCV's pool on top
    // would only oversubscribe the cores (and its threads, uninstrumented,
    // hand our buffers back and forth unseen by the thread checker).
    struct opencv_pool_off {
        int threads = cv::getNumThreads();
        opencv_pool_off() { cv::setNumThreads(1); }
        ~opencv_pool_off() { cv::setNumThreads(threads); }
    } pool_off;
    std::vector<cv::Mat> pictures;
    std::vector<int> numbers;
    auto flush = [&] {
        std::vector<std::vector<cv::Point2f>> corners(pictures.size());
        std::vector<char> ok(pictures.size(), 0);
        std::atomic<size_t> next{0};
        std::mutex failure_lock;
        std::string failure;
        std::vector<std::thread> pool;
        for (int w = 0; w < std::min<int>(workers, static_cast<int>(pictures.size())); ++w)
            pool.emplace_back([&] {
                for (size_t i = next++; i < pictures.size(); i = next++) {
                    try {
                        ok[i] = find_board_corners(pictures[i], board, corners[i]);
                    } catch (const std::exception &e) {
                        std::lock_guard<std::mutex> guard(failure_lock);
                        failure = "frame " + std::to_string(numbers[i]) + ": " + e.what();
                        next = pictures.size();
                    }
                }
            });
        for (std::thread &t : pool)
            t.join();
        if (!failure.empty())
            throw tool_error("cannot search for the board in " + failure);
        for (size_t i = 0; i < pictures.size(); ++i)
            if (ok[i])
                out.views.push_back({numbers[i], std::move(corners[i])});
        pictures.clear();
        numbers.clear();
    };
    while (source.next(frame)) {
        const int k = source.position() - 1;
        ++out.frames;
        if (k % step != 0 || out.examined >= board_frames_searched)
            continue;
        ++out.examined;
        pictures.push_back(frame.clone());
        numbers.push_back(k);
        if (static_cast<int>(pictures.size()) >= 2 * workers)
            flush();
    }
    flush();
    return out;
}

} // namespace shake
