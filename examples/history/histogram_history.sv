// The histogram kernel for memories of a longer read latency (READ_LATENCY cycles, 3 here): one
// sample per cycle, never a stall. For each sample i below n, hist[feature[i]] += weight[i]
// (32-bit wrapping addition); end is the bin of the last sample, -1 when n <= 0.
//
// A sample's bin is read READ_LATENCY cycles before its value arrives, so the value misses the
// writes of the samples that were updated in between. The circuit keeps its last READ_LATENCY
// writes (the write history, newest first) and takes the newest one to the same bin in place of
// the memory's value. A call takes n + 2 * READ_LATENCY + 1 cycles from start to done (2 for
// n <= 0).
`default_nettype none

module histogram_history #(
    parameter int SAMPLE_COUNT = 1000,
    parameter int READ_LATENCY = 3,
    localparam int ADDR_WIDTH = $clog2(SAMPLE_COUNT)
) (
    input  wire logic                  i_clk,
    input  wire logic                  i_rst,
    input  wire logic                  i_start,
    input  wire logic signed [31:0]    i_n,
    output logic                       o_done,
    output logic signed [31:0]         o_end,

    output logic                       o_feature_read_en,
    output logic      [ADDR_WIDTH-1:0] o_feature_read_addr,
    // Within the kernel's limits a feature value is below SAMPLE_COUNT: its upper bits are zero.
    /* verilator lint_off UNUSEDSIGNAL */
    input  wire logic [31:0]           i_feature_read_data,
    /* verilator lint_on UNUSEDSIGNAL */
    output logic                       o_feature_write_en,
    output logic      [ADDR_WIDTH-1:0] o_feature_write_addr,
    output logic      [31:0]           o_feature_write_data,

    output logic                       o_weight_read_en,
    output logic      [ADDR_WIDTH-1:0] o_weight_read_addr,
    input  wire logic [31:0]           i_weight_read_data,
    output logic                       o_weight_write_en,
    output logic      [ADDR_WIDTH-1:0] o_weight_write_addr,
    output logic      [31:0]           o_weight_write_data,

    output logic                       o_hist_read_en,
    output logic      [ADDR_WIDTH-1:0] o_hist_read_addr,
    input  wire logic [31:0]           i_hist_read_data,
    output logic                       o_hist_write_en,
    output logic      [ADDR_WIDTH-1:0] o_hist_write_addr,
    output logic      [31:0]           o_hist_write_data
);
    // Stage 1, issue: the next sample's feature and weight are read.
    logic               busy;
    logic signed [31:0] n;
    logic signed [31:0] next_index;
    wire issue = busy && next_index < n;

    // Stage 2, lookup: a sample's feature and weight arrive (READ_LATENCY cycles after issue) and
    // its bin is read. sample_in_flight[k] is high for a sample issued k + 1 cycles ago.
    logic [READ_LATENCY-1:0] sample_in_flight;
    wire lookup = sample_in_flight[READ_LATENCY-1];
    wire [ADDR_WIDTH-1:0] lookup_bin = i_feature_read_data[ADDR_WIDTH-1:0];

    // Stage 3, update: the bin's value arrives (READ_LATENCY cycles after the lookup) and
    // value + weight is written back. Entry k of these shift registers is the sample looked up
    // k + 1 cycles ago.
    logic [READ_LATENCY-1:0] bin_in_flight;
    logic [ADDR_WIDTH-1:0] bin_address [READ_LATENCY];
    logic [31:0]           bin_weight [READ_LATENCY];
    wire                   update = bin_in_flight[READ_LATENCY-1];
    wire [ADDR_WIDTH-1:0]  update_bin = bin_address[READ_LATENCY-1];

    // The writes of the last READ_LATENCY cycles, entry 0 the newest: exactly those that the
    // value arriving now did not see.
    logic                  history_valid [READ_LATENCY];
    logic [ADDR_WIDTH-1:0] history_bin [READ_LATENCY];
    logic [31:0]           history_value [READ_LATENCY];

    logic [31:0] bin_value;
    always_comb begin
        bin_value = i_hist_read_data;
        for (int age = READ_LATENCY - 1; age >= 0; age--) begin
            if (history_valid[age] && history_bin[age] == update_bin) bin_value = history_value[age];
        end
    end

    assign o_feature_read_en = issue;
    assign o_feature_read_addr = next_index[ADDR_WIDTH-1:0];
    assign o_weight_read_en = issue;
    assign o_weight_read_addr = next_index[ADDR_WIDTH-1:0];
    assign o_hist_read_en = lookup;
    assign o_hist_read_addr = lookup_bin;
    assign o_hist_write_en = update;
    assign o_hist_write_addr = update_bin;
    assign o_hist_write_data = bin_value + bin_weight[READ_LATENCY-1];

    // feature and weight are only read.
    assign o_feature_write_en = 1'b0;
    assign o_feature_write_addr = '0;
    assign o_feature_write_data = '0;
    assign o_weight_write_en = 1'b0;
    assign o_weight_write_addr = '0;
    assign o_weight_write_data = '0;

    // The call is over when every sample is issued and the only one still in flight, if any, is
    // being written now: done follows in the next cycle, when every enable is low.
    wire nothing_in_flight = sample_in_flight == '0 && READ_LATENCY'(bin_in_flight << 1) == '0;
    wire drained = busy && !issue && nothing_in_flight;

    always_ff @(posedge i_clk) begin
        o_done <= 1'b0;
        if (i_rst) begin
            busy <= 1'b0;
        end else if (i_start && !busy) begin
            busy <= 1'b1;
            n <= i_n;
            next_index <= 32'sd0;
        end else if (drained) begin
            busy <= 1'b0;
            o_done <= 1'b1;
        end else if (issue) begin
            next_index <= next_index + 32'sd1;
        end
        if (!i_rst) begin
            start_only_when_idle: assert (!i_start || !busy && !o_done);
            no_sample_at_or_beyond_n: assert (!o_feature_read_en || $signed(32'(o_feature_read_addr)) < n);
            done_with_nothing_in_flight: assert (!o_done || sample_in_flight == '0 && !update);
        end
    end

    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            sample_in_flight <= '0;
        end else begin
            sample_in_flight <= (sample_in_flight << 1) | READ_LATENCY'(issue);
        end
    end

    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            bin_in_flight <= '0;
        end else begin
            bin_in_flight <= (bin_in_flight << 1) | READ_LATENCY'(lookup);
        end
        for (int k = READ_LATENCY - 1; k > 0; k--) begin
            bin_address[k] <= bin_address[k-1];
            bin_weight[k] <= bin_weight[k-1];
        end
        bin_address[0] <= lookup_bin;
        bin_weight[0] <= i_weight_read_data;
    end

    // The history shifts every cycle, a cycle without a write entering as not valid, so that it
    // never holds a write older than READ_LATENCY cycles (nor one of an earlier call).
    always_ff @(posedge i_clk) begin
        for (int age = READ_LATENCY - 1; age > 0; age--) begin
            history_valid[age] <= history_valid[age-1];
            history_bin[age] <= history_bin[age-1];
            history_value[age] <= history_value[age-1];
        end
        history_valid[0] <= update;
        history_bin[0] <= update_bin;
        history_value[0] <= o_hist_write_data;
        if (i_rst) begin
            for (int age = 0; age < READ_LATENCY; age++) history_valid[age] <= 1'b0;
        end
    end

    // end: the bin of the last sample written; -1 for a call that writes none.
    always_ff @(posedge i_clk) begin
        if (i_start && !busy) begin
            o_end <= -32'sd1;
        end else if (update) begin
            o_end <= 32'(update_bin);
        end
    end
endmodule

`default_nettype wire
