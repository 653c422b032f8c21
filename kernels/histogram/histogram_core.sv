// The histogram kernel as a circuit: for each sample i below n, hist[feature[i]] += weight[i]
// (32-bit wrapping addition), one sample per cycle. Reports end, the bin of the last sample,
// or -1 when n <= 0. It implements the kernel interface that the co-simulation harness drives
// (README, "Co-simulating your own circuit"), with a memory read latency of one cycle.
//
// Pipeline, one sample per stage per cycle:
//   issue   read feature[i] and weight[i]
//   fetch   feature[i] and weight[i] arrive; read the bin hist[feature[i]]
//   update  the bin's value arrives; write value + weight back
// A sample in fetch that names the bin being written by the sample in update would read its old
// value (the memory is read-first). HAZARD chooses what happens then:
//   2  forward: the update stage takes the value just written by the sample before it (no stall)
//   1  stall: fetch waits one cycle until the write has landed
//   0  nothing: the stale value is used (a broken circuit, for testing the checks)
`default_nettype none

module histogram_core #(
    parameter int SAMPLE_COUNT = 1000,
    parameter int HAZARD = 2,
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
    logic                  busy;
    logic signed [31:0]    n;
    logic signed [31:0]    next_index;              // next sample to issue

    logic                  fetch_valid;             // a sample's feature and weight are arriving
    logic [ADDR_WIDTH-1:0] fetch_index;

    logic                  update_valid;            // a sample's bin value is arriving
    logic [ADDR_WIDTH-1:0] update_bin;
    logic [31:0]           update_weight;

    logic                  written_valid;           // the sample that updated in the last cycle
    logic [ADDR_WIDTH-1:0] written_bin;
    logic [31:0]           written_value;

    wire [ADDR_WIDTH-1:0] fetch_bin = i_feature_read_data[ADDR_WIDTH-1:0];
    wire stall = HAZARD == 1 && fetch_valid && update_valid && fetch_bin == update_bin;
    wire issue = busy && next_index < n && !stall;
    wire drained = next_index >= n && !fetch_valid;  // the last write, if any, is in this cycle

    // On a stall the fetch stage holds its sample: its feature and weight are read again.
    assign o_feature_read_en = issue || stall;
    assign o_feature_read_addr = stall ? fetch_index : next_index[ADDR_WIDTH-1:0];
    assign o_weight_read_en = o_feature_read_en;
    assign o_weight_read_addr = o_feature_read_addr;
    assign o_hist_read_en = fetch_valid && !stall;
    assign o_hist_read_addr = fetch_bin;

    wire forward = HAZARD == 2 && written_valid && written_bin == update_bin;
    wire [31:0] bin_value = forward ? written_value : i_hist_read_data;
    assign o_hist_write_en = update_valid;
    assign o_hist_write_addr = update_bin;
    assign o_hist_write_data = bin_value + update_weight;

    // feature and weight are only read.
    assign o_feature_write_en = 1'b0;
    assign o_feature_write_addr = '0;
    assign o_feature_write_data = '0;
    assign o_weight_write_en = 1'b0;
    assign o_weight_write_addr = '0;
    assign o_weight_write_data = '0;

    // Control: a call runs from the start edge until its last write; done is high for the one
    // cycle after that, with end.
    always_ff @(posedge i_clk) begin
        o_done <= 1'b0;
        if (i_rst) begin
            busy <= 1'b0;
        end else if (i_start && !busy) begin
            busy <= 1'b1;
            n <= i_n;
            next_index <= 32'sd0;
        end else if (busy) begin
            if (issue) begin
                next_index <= next_index + 32'sd1;
            end
            if (drained) begin
                busy <= 1'b0;
                o_done <= 1'b1;
            end
        end
        if (!i_rst) begin
            start_only_when_idle: assert (!i_start || !busy);
            no_sample_at_or_beyond_n: assert (!o_feature_read_en || $signed(32'(o_feature_read_addr)) < n);
            done_only_when_idle: assert (!o_done || !busy && !fetch_valid && !update_valid);
        end
    end

    // Fetch stage: holds its sample on a stall.
    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            fetch_valid <= 1'b0;
        end else if (!stall) begin
            fetch_valid <= issue;
            fetch_index <= next_index[ADDR_WIDTH-1:0];
        end
    end

    // Update stage, and the last cycle's write kept for forwarding.
    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            update_valid <= 1'b0;
            written_valid <= 1'b0;
        end else begin
            update_valid <= fetch_valid && !stall;
            written_valid <= update_valid;
        end
        update_bin <= fetch_bin;
        update_weight <= i_weight_read_data;
        written_bin <= update_bin;
        written_value <= o_hist_write_data;
        if (!i_rst && HAZARD == 2 && o_hist_write_en && $past(o_hist_write_en) &&
            $past(o_hist_write_addr) == o_hist_write_addr) begin
            forwards_the_previous_write:
                assert (o_hist_write_data == $past(o_hist_write_data) + update_weight);
        end
    end

    // end: the bin of the last sample written; -1 for a call that writes none.
    always_ff @(posedge i_clk) begin
        if (i_start && !busy) begin
            o_end <= -32'sd1;
        end else if (update_valid) begin
            o_end <= 32'(update_bin);
        end
    end
endmodule

`default_nettype wire
