// The spmv kernel as a circuit of streams: out[i] is the sum of val[j] * vec[cols[j]] over j from
// row_delimiters[i] to row_delimiters[i + 1] - 1 (32-bit products and sums, wrapping), 0 for an
// empty row. val and cols come in as streams, in index order, all NNZ of each; vec is read through
// a request port whose answers come back in order after any latency; out leaves as a stream, row
// by row; row_delimiters is a memory of read latency READ_LATENCY. One non-zero a cycle while
// nothing stalls and fewer than DEPTH tokens wait for their vec word.
//
// It relies on the kernel's limits: row_delimiters non-decreasing and at most NNZ, every cols[j]
// of a row below N (its assertions check both). The entries before row_delimiters[0] and from
// row_delimiters[N] on are taken from the streams and dropped.
//
// Pipeline:
//   bounds      row_delimiters[0..N] are read in order, one per cycle, into a small queue.
//   issue       takes val[j] and cols[j] together, one pair a cycle, into a token with its row and
//               whether it is the row's first and last; asks for vec[cols[j]]. An empty row takes
//               a cycle too: a token that asks for nothing (first and last, product 0).
//   wait        every token waits in order in a queue of DEPTH; vec's answers queue beside them,
//               in order, and each non-zero token takes the oldest, or the one arriving when none
//               waits.
//   multiply    val[j] * vec[cols[j]] is registered.
//   accumulate  the product is added to the row's sum, the row's first adding it to 0 instead;
//               the row's last puts the sum in the queue of out.
// Every queue's room is known from registers alone: no ready or valid of the circuit follows an
// input's ready in the same cycle, and a stall anywhere holds what waits where it is.
//
// FAULT chooses a deliberate bug, for testing the checks:
//   0  none: the circuit as designed
//   1  an answer that arrives goes straight to the token at the head even when older answers
//      wait in the queue, so that a token takes the answer to the request after its own: right
//      while out's sink takes every word at once (answers then never wait), wrong once it holds
//      the pipeline back.
//   2  a pair is taken when val is valid, cols's valid not looked at (as if two streams of one
//      length always came side by side): right while neither stream idles, wrong once cols has
//      an idle cycle that val has not.
`default_nettype none

module spmv_stream #(
    parameter int N = 494,
    parameter int NNZ = 1666,
    parameter int READ_LATENCY = 1,
    parameter int DEPTH = 32,
    parameter int FAULT = 0,
    localparam int BOUNDS_ADDR_WIDTH = $clog2(N + 1),
    localparam int ROW_ADDR_WIDTH = N > 1 ? $clog2(N) : 1
) (
    input  wire logic                         i_clk,
    input  wire logic                         i_rst,
    input  wire logic                         i_start,
    output logic                              o_done,

    input  wire logic                         i_val_valid,
    input  wire logic [31:0]                  i_val_data,
    output logic                              o_val_ready,

    input  wire logic                         i_cols_valid,
    input  wire logic [31:0]                  i_cols_data,
    output logic                              o_cols_ready,

    output logic                              o_row_delimiters_read_en,
    output logic      [BOUNDS_ADDR_WIDTH-1:0] o_row_delimiters_read_addr,
    input  wire logic [31:0]                  i_row_delimiters_read_data,
    output logic                              o_row_delimiters_write_en,
    output logic      [BOUNDS_ADDR_WIDTH-1:0] o_row_delimiters_write_addr,
    output logic      [31:0]                  o_row_delimiters_write_data,

    output logic                              o_vec_req_valid,
    output logic      [ROW_ADDR_WIDTH-1:0]    o_vec_req_addr,
    input  wire logic                         i_vec_req_ready,
    input  wire logic                         i_vec_resp_valid,
    input  wire logic [31:0]                  i_vec_resp_data,

    output logic                              o_out_valid,
    output logic      [31:0]                  o_out_data,
    input  wire logic                         i_out_ready
);
    if (N < 1 || NNZ < 1 || READ_LATENCY < 1 || DEPTH < 2 || (DEPTH & (DEPTH - 1)) != 0 || FAULT < 0 ||
        FAULT > 2) begin : bad_parameters
        $error("spmv_stream needs N >= 1, NNZ >= 1, READ_LATENCY >= 1, DEPTH a power of 2 from 2 and FAULT 0 to 2");
    end

    localparam int COUNT_WIDTH = $clog2(NNZ + 1);           // a position among the non-zeros, 0..NNZ
    localparam int BOUND_INDEX_WIDTH = $clog2(N + 2);       // a delimiter to read next, 0..N + 1
    // Enough for one delimiter per cycle: one is held READ_LATENCY + 1 cycles from its read to
    // its use at the earliest.
    localparam int BOUNDS_DEPTH = 1 << $clog2(READ_LATENCY + 3);
    localparam int BQ_WIDTH = $clog2(BOUNDS_DEPTH);
    localparam int WQ_WIDTH = $clog2(DEPTH);

    // A token of the pipeline: a non-zero, or an empty row (nonzero low, first and last high).
    typedef struct packed {
        logic                      nonzero;
        logic                      first;   // the row's first token: its sum starts from 0
        logic                      last;    // the row's last token: it puts out[row]
        logic [ROW_ADDR_WIDTH-1:0] row;
    } token_t;

    logic busy;

    // Stage bounds: delimiters read in order into the queue.
    logic [BOUND_INDEX_WIDTH-1:0] bound_index;                // the next delimiter to read
    logic [BQ_WIDTH:0]            bounds_held;                // queued and under way
    logic [READ_LATENCY-1:0]      bound_in_flight;            // entry k: read k + 1 cycles ago
    logic [COUNT_WIDTH-1:0]       bounds [BOUNDS_DEPTH];
    logic [BQ_WIDTH-1:0]          bounds_head, bounds_tail;
    logic [BQ_WIDTH:0]            bounds_count;
    logic [31:0]                  previous_bound;             // the last delimiter that arrived

    wire read_bound = busy && bound_index <= BOUND_INDEX_WIDTH'(N) &&
                      bounds_held < (BQ_WIDTH + 1)'(BOUNDS_DEPTH);
    wire bound_arrives = bound_in_flight[READ_LATENCY-1];
    wire [COUNT_WIDTH-1:0] next_bound = bounds[bounds_head];

    // Stage issue.
    logic                      have_start;  // first_bound holds row_delimiters[0]
    logic                      have_end;    // row_end holds row_delimiters[row + 1]
    logic                      issue_over;  // every row is issued
    logic [COUNT_WIDTH-1:0]    taken;       // pairs taken from the streams in this call
    logic [COUNT_WIDTH-1:0]    first_bound;
    logic [COUNT_WIDTH-1:0]    row_end;
    logic [ROW_ADDR_WIDTH-1:0] row;
    logic                      row_first;   // no token of the row is issued yet

    // Stage wait: the tokens (with their val), vec's requests not yet taken, and its answers.
    token_t      tokens [DEPTH];
    logic [31:0] token_val [DEPTH];
    logic [WQ_WIDTH-1:0] tokens_head, tokens_tail;
    logic [WQ_WIDTH:0]   tokens_count;
    logic [ROW_ADDR_WIDTH-1:0] requests [2];
    logic                requests_head, requests_tail;
    logic [1:0]          requests_count;
    logic [31:0]         answers [DEPTH];
    logic [WQ_WIDTH-1:0] answers_head, answers_tail;
    logic [WQ_WIDTH:0]   answers_count;
    logic [WQ_WIDTH:0]   asked;         // requests taken by vec and not answered yet

    wire pair_valid = i_val_valid && (FAULT == 2 || i_cols_valid);
    wire skipping = have_start && taken < first_bound;
    wire draining = issue_over && taken < COUNT_WIDTH'(NNZ);
    wire want_issue = busy && have_end && !issue_over && !skipping;
    wire in_row = taken < row_end;
    wire issue = want_issue && tokens_count < (WQ_WIDTH + 1)'(DEPTH) &&
                 (!in_row || pair_valid && requests_count < 2'd2);
    wire issue_nonzero = issue && in_row;
    wire drop_pair = busy && (skipping || draining) && pair_valid;
    wire take_pair = issue_nonzero || drop_pair;
    wire row_closes = issue && {1'b0, taken} + 1'b1 >= {1'b0, row_end};
    wire take_bound = busy && !issue_over && bounds_count != '0 && (!have_start || !have_end || row_closes);
    wire token_t issue_token = '{nonzero: in_row, first: row_first, last: row_closes, row: row};

    wire request_taken = o_vec_req_valid && i_vec_req_ready;
    wire token_t head_token = tokens[tokens_head];

    // Stage multiply.
    logic        product_valid;
    token_t      product_token;
    logic [31:0] product;

    // Stage accumulate, and out's queue.
    logic [31:0] sum;                       // the row's sum before this token
    logic [31:0] outs [2];
    logic        outs_head, outs_tail;
    logic [1:0]  outs_count;
    logic [ROW_ADDR_WIDTH-1:0] rows_sent;   // out words taken by the sink
    logic        out_over;                  // every row's word is taken

    wire accumulate = product_valid && (!product_token.last || outs_count < 2'd2);
    wire answer_waits = answers_count != '0;
    wire multiply = tokens_count != '0 && (!head_token.nonzero || answer_waits || i_vec_resp_valid) &&
                    (!product_valid || accumulate);
    wire answer_used = multiply && head_token.nonzero;
    wire bypass = answer_used && (FAULT == 1 ? i_vec_resp_valid : !answer_waits);
    wire [31:0] answer = bypass ? i_vec_resp_data : answers[answers_head];
    wire answer_queued = i_vec_resp_valid && !bypass;
    wire answer_taken = answer_used && !bypass;
    wire [31:0] row_sum = (product_token.first ? 32'd0 : sum) + product;
    wire out_taken = o_out_valid && i_out_ready;

    assign o_row_delimiters_read_en = read_bound;
    assign o_row_delimiters_read_addr = bound_index[BOUNDS_ADDR_WIDTH-1:0];
    assign o_row_delimiters_write_en = 1'b0;
    assign o_row_delimiters_write_addr = '0;
    assign o_row_delimiters_write_data = '0;
    assign o_val_ready = take_pair;
    assign o_cols_ready = take_pair;
    assign o_vec_req_valid = requests_count != '0;
    assign o_vec_req_addr = requests[requests_head];
    assign o_out_valid = outs_count != '0;
    assign o_out_data = outs[outs_head];

    // Control: a call runs from the start edge until out's last word is taken and both streams
    // are drained; done is high in the cycle after the one that finds both.
    always_ff @(posedge i_clk) begin
        o_done <= 1'b0;
        if (i_rst) begin
            busy <= 1'b0;
        end else if (i_start && !busy) begin
            busy <= 1'b1;
        end else if (busy && out_over && taken == COUNT_WIDTH'(NNZ)) begin
            busy <= 1'b0;
            o_done <= 1'b1;
        end
        if (!i_rst) begin
            start_only_when_idle: assert (!i_start || !busy && !o_done);
            done_with_nothing_in_flight: assert (!o_done || issue_over && bound_in_flight == '0 &&
                bounds_count == '0 && tokens_count == '0 && requests_count == '0 && asked == '0 &&
                answers_count == '0 && !product_valid && outs_count == '0);
        end
    end

    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            bound_in_flight <= '0;
        end else begin
            bound_in_flight <= (bound_in_flight << 1) | READ_LATENCY'(read_bound);
        end
        if (i_start && !busy) begin
            bound_index <= '0;
            bounds_held <= '0;
        end else begin
            bound_index <= bound_index + BOUND_INDEX_WIDTH'(read_bound);
            bounds_held <= bounds_held + (BQ_WIDTH + 1)'(read_bound) - (BQ_WIDTH + 1)'(take_bound);
        end
    end

    // The queue of delimiters that have arrived and are not taken yet.
    always_ff @(posedge i_clk) begin
        if (i_start && !busy) begin
            bounds_head <= '0;
            bounds_tail <= '0;
            bounds_count <= '0;
            previous_bound <= '0;
        end else begin
            if (bound_arrives) begin
                bounds[bounds_tail] <= i_row_delimiters_read_data[COUNT_WIDTH-1:0];
                bounds_tail <= bounds_tail + 1'b1;
                previous_bound <= i_row_delimiters_read_data;
            end
            bounds_head <= bounds_head + BQ_WIDTH'(take_bound);
            bounds_count <= bounds_count + (BQ_WIDTH + 1)'(bound_arrives) - (BQ_WIDTH + 1)'(take_bound);
        end
        if (!i_rst && bound_arrives) begin
            delimiters_within_limits: assert (i_row_delimiters_read_data <= 32'(NNZ) &&
                                              i_row_delimiters_read_data >= previous_bound);
        end
    end

    // Issue: the first delimiter taken is where the non-zeros start (the pairs before it are
    // dropped), each later one the end of the row being issued. A row's last token takes the next
    // end, so rows follow without a gap while the queue keeps up.
    always_ff @(posedge i_clk) begin
        if (i_start && !busy) begin
            have_start <= 1'b0;
            have_end <= 1'b0;
            issue_over <= 1'b0;
            taken <= '0;
            row <= '0;
        end else begin
            if (take_pair) begin
                taken <= taken + 1'b1;
            end
            if (issue_nonzero) begin
                row_first <= 1'b0;
            end
            if (row_closes) begin
                row <= row + 1'b1;
                have_end <= 1'b0;
                if (row == ROW_ADDR_WIDTH'(N - 1)) issue_over <= 1'b1;
            end
            if (take_bound) begin
                if (!have_start) begin
                    first_bound <= next_bound;
                    have_start <= 1'b1;
                end else begin
                    row_end <= next_bound;
                    have_end <= 1'b1;
                    row_first <= 1'b1;
                end
            end
        end
        if (!i_rst && issue_nonzero) begin
            column_within_vec: assert (i_cols_data < 32'(N));
        end
    end

    // The tokens in order, vec's requests until vec takes them, and vec's answers in order.
    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            tokens_head <= '0;
            tokens_tail <= '0;
            tokens_count <= '0;
            requests_head <= 1'b0;
            requests_tail <= 1'b0;
            requests_count <= '0;
            answers_head <= '0;
            answers_tail <= '0;
            answers_count <= '0;
            asked <= '0;
        end else begin
            if (issue) begin
                tokens[tokens_tail] <= issue_token;
                token_val[tokens_tail] <= i_val_data;
                tokens_tail <= tokens_tail + 1'b1;
            end
            if (issue_nonzero) begin
                requests[requests_tail] <= i_cols_data[ROW_ADDR_WIDTH-1:0];
                requests_tail <= !requests_tail;
            end
            if (answer_queued) begin
                answers[answers_tail] <= i_vec_resp_data;
                answers_tail <= answers_tail + 1'b1;
            end
            tokens_head <= tokens_head + WQ_WIDTH'(multiply);
            tokens_count <= tokens_count + (WQ_WIDTH + 1)'(issue) - (WQ_WIDTH + 1)'(multiply);
            requests_head <= requests_head ^ request_taken;
            requests_count <= requests_count + 2'(issue_nonzero) - 2'(request_taken);
            answers_head <= answers_head + WQ_WIDTH'(answer_taken);
            answers_count <= answers_count + (WQ_WIDTH + 1)'(answer_queued) - (WQ_WIDTH + 1)'(answer_taken);
            asked <= asked + (WQ_WIDTH + 1)'(request_taken) - (WQ_WIDTH + 1)'(i_vec_resp_valid);
        end
        if (!i_rst) begin
            answer_only_when_asked: assert (!i_vec_resp_valid || asked != '0);
            answers_not_overrun: assert (!answer_queued || answers_count < (WQ_WIDTH + 1)'(DEPTH));
        end
    end

    // An empty row's token asked for nothing: its product is 0.
    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            product_valid <= 1'b0;
        end else if (multiply) begin
            product_valid <= 1'b1;
        end else if (accumulate) begin
            product_valid <= 1'b0;
        end
        if (multiply) begin
            product_token <= head_token;
            product <= head_token.nonzero ? token_val[tokens_head] * answer : 32'd0;
        end
        if (!i_rst && product_valid) begin
            empty_row_adds_nothing: assert (product_token.nonzero || product == 32'd0);
        end
    end

    // The sum starts at 0 with each row's first token; rows are sent once each, in order.
    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            outs_head <= 1'b0;
            outs_tail <= 1'b0;
            outs_count <= '0;
        end else begin
            if (accumulate && product_token.last) begin
                outs[outs_tail] <= row_sum;
                outs_tail <= !outs_tail;
            end
            outs_head <= outs_head ^ out_taken;
            outs_count <= outs_count + 2'(accumulate && product_token.last) - 2'(out_taken);
        end
        if (accumulate) begin
            sum <= row_sum;
        end
        if (i_start && !busy) begin
            rows_sent <= '0;
            out_over <= 1'b0;
        end else if (out_taken) begin
            rows_sent <= rows_sent + 1'b1;
            if (rows_sent == ROW_ADDR_WIDTH'(N - 1)) out_over <= 1'b1;
        end
        if (!i_rst && accumulate && product_token.last) begin
            rows_in_order: assert (product_token.row == rows_sent + ROW_ADDR_WIDTH'(outs_count));
        end
    end
endmodule

`default_nettype wire
