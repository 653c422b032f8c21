// The proof that histogram_core computes the kernel for every input at SAMPLE_COUNT = 8: every n
// up to 8 (negative ones included), every feature pattern, every weight and every starting bin.
// The wrapper holds the memories as the harness does (read latency 1, read-first, arbitrary
// read data in cycles where no read is due), resets the core, starts one call, and asserts at
// done that every bin equals the reference sum and end the last bin. Bounded model checking
// to a depth past the longest call (n = 8) covers every input's whole call.
`default_nettype none

module histogram_formal #(
    parameter int HAZARD = 2
) (
    input wire logic i_clk
);
    localparam int SAMPLE_COUNT = 8;
    localparam int ADDR_WIDTH = $clog2(SAMPLE_COUNT);
    localparam int LONGEST_CALL = SAMPLE_COUNT + 4;  // cycles from start to done, and a margin

    // The inputs the proof ranges over, fixed for the whole trace.
    (* anyconst *) logic signed [31:0] n;
    (* anyconst *) logic [SAMPLE_COUNT*ADDR_WIDTH-1:0] features;
    (* anyconst *) logic [SAMPLE_COUNT*32-1:0] weights;
    (* anyconst *) logic [SAMPLE_COUNT*32-1:0] hist_start;
    // What the memories show when no read is due, and n outside its start cycle: anything.
    (* anyseq *) logic [31:0] junk_feature, junk_weight, junk_hist, junk_n;

    always_comb assume (n <= SAMPLE_COUNT);

    logic [7:0] step = 8'd0;  // 0: reset, 1: start, then the call
    always_ff @(posedge i_clk) begin
        if (step != 8'hff) step <= step + 8'd1;
    end
    wire rst = step == 8'd0;
    wire start = step == 8'd1;

    logic done, feature_read_en, weight_read_en, hist_read_en, hist_write_en;
    logic feature_write_en, weight_write_en;
    logic [ADDR_WIDTH-1:0] feature_read_addr, weight_read_addr, hist_read_addr, hist_write_addr;
    logic [ADDR_WIDTH-1:0] feature_write_addr, weight_write_addr;
    logic [31:0] feature_write_data, weight_write_data, hist_write_data;
    logic signed [31:0] end_bin;
    logic [31:0] feature_data, weight_data, hist_data;

    histogram_core #(.SAMPLE_COUNT(SAMPLE_COUNT), .HAZARD(HAZARD)) core (
        .i_clk, .i_rst(rst), .i_start(start), .i_n(start ? n : junk_n), .o_done(done), .o_end(end_bin),
        .o_feature_read_en(feature_read_en), .o_feature_read_addr(feature_read_addr),
        .i_feature_read_data(feature_data), .o_feature_write_en(feature_write_en),
        .o_feature_write_addr(feature_write_addr), .o_feature_write_data(feature_write_data),
        .o_weight_read_en(weight_read_en), .o_weight_read_addr(weight_read_addr),
        .i_weight_read_data(weight_data), .o_weight_write_en(weight_write_en),
        .o_weight_write_addr(weight_write_addr), .o_weight_write_data(weight_write_data),
        .o_hist_read_en(hist_read_en), .o_hist_read_addr(hist_read_addr), .i_hist_read_data(hist_data),
        .o_hist_write_en(hist_write_en), .o_hist_write_addr(hist_write_addr),
        .o_hist_write_data(hist_write_data)
    );

    // The memories: feature and weight fixed, hist loaded at reset and written by the core.
    logic [SAMPLE_COUNT*32-1:0] hist;
    logic feature_due, weight_due, hist_due;
    logic [31:0] feature_word, weight_word, hist_word;
    always_ff @(posedge i_clk) begin
        feature_due <= feature_read_en;
        weight_due <= weight_read_en;
        hist_due <= hist_read_en;
        feature_word <= 32'(features[feature_read_addr*ADDR_WIDTH +: ADDR_WIDTH]);
        weight_word <= weights[weight_read_addr*32 +: 32];
        hist_word <= hist[hist_read_addr*32 +: 32];  // before this edge's write: read-first
        if (rst) begin
            hist <= hist_start;
        end else if (hist_write_en) begin
            hist[hist_write_addr*32 +: 32] <= hist_write_data;
        end
    end
    assign feature_data = feature_due ? feature_word : junk_feature;
    assign weight_data = weight_due ? weight_word : junk_weight;
    assign hist_data = hist_due ? hist_word : junk_hist;

    // The kernel's loop in program order: the k-th write must be sample k's, adding its weight
    // to what its bin holds now (the writes before it landed). With every write so checked, the
    // memory holds the kernel's result once max(n, 0) writes have been made.
    logic [31:0] writes = 32'd0;
    always_ff @(posedge i_clk) begin
        if (!rst && hist_write_en) writes <= writes + 32'd1;
    end
    wire [ADDR_WIDTH-1:0] sample_bin = features[writes[ADDR_WIDTH-1:0]*ADDR_WIDTH +: ADDR_WIDTH];
    wire [31:0] sample_weight = weights[writes[ADDR_WIDTH-1:0]*32 +: 32];
    wire signed [31:0] calls_writes = n > 0 ? n : 32'sd0;
    wire signed [31:0] expected_end =
        n > 0 ? $signed(32'(features[(n - 1)*ADDR_WIDTH +: ADDR_WIDTH])) : -32'sd1;

    logic done_seen = 1'b0;
    always_ff @(posedge i_clk) begin
        if (!rst && done) done_seen <= 1'b1;
    end

    always_comb begin
        if (!rst && hist_write_en) begin
            only_samples_below_n: assert ($signed(writes) < n);
            writes_in_program_order: assert (hist_write_addr == sample_bin);
            adds_the_weight_to_the_bin: assert (hist_write_data == hist[hist_write_addr*32 +: 32] + sample_weight);
        end
        if (!rst) begin
            never_writes_feature_or_weight: assert (!feature_write_en && !weight_write_en);
            quiet_after_done: assert (!done_seen || !feature_read_en && !hist_read_en && !hist_write_en);
            done_once: assert (!done_seen || !done);
            done_in_time: assert (done_seen || done || step <= LONGEST_CALL);
        end
        if (!rst && done) begin
            done_after_start: assert (step > 8'd1);
            end_is_the_last_bin: assert (end_bin == expected_end);
            every_sample_written: assert ($signed(writes) == calls_writes);
        end
    end
endmodule

`default_nettype wire
