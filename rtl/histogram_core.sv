// The histogram kernel as a circuit: for each sample i below n, hist[feature[i]] += weight[i]
// (32-bit wrapping addition), one sample per cycle. Reports end, the bin of the last sample,
// or -1 when n <= 0.
//
// Pipeline, one sample per stage per cycle:
//   issue   address i to the feature and weight memories
//   fetch   feature[i] and weight[i] arrive; address the bin in the hist memory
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
    input  wire logic                  i_start,       // one-cycle pulse; n is taken with it
    input  wire logic signed [31:0]    i_n,
    output logic                       o_busy,
    output logic                       o_done,        // high from completion until the next start
    output logic signed [31:0]         o_end,

    output logic      [ADDR_WIDTH-1:0] o_sample_addr, // feature and weight read address
    // Within the kernel's limits a feature value is below SAMPLE_COUNT: its upper bits are zero.
    /* verilator lint_off UNUSEDSIGNAL */
    input  wire logic [31:0]           i_feature,
    /* verilator lint_on UNUSEDSIGNAL */
    input  wire logic [31:0]           i_weight,

    output logic      [ADDR_WIDTH-1:0] o_hist_read_addr,
    input  wire logic [31:0]           i_hist_read_data,
    output logic                       o_hist_write_en,
    output logic      [ADDR_WIDTH-1:0] o_hist_write_addr,
    output logic      [31:0]           o_hist_write_data
);
    logic signed [31:0] n;
    logic signed [31:0] next_index;                 // next sample to issue

    logic                  fetch_valid;             // a sample's feature and weight are arriving
    logic [ADDR_WIDTH-1:0] fetch_index;

    logic                  update_valid;            // a sample's bin value is arriving
    logic [ADDR_WIDTH-1:0] update_bin;
    logic [31:0]           update_weight;

    logic                  written_valid;           // the sample that updated in the last cycle
    logic [ADDR_WIDTH-1:0] written_bin;
    logic [31:0]           written_value;

    wire [ADDR_WIDTH-1:0] fetch_bin = i_feature[ADDR_WIDTH-1:0];
    wire stall = HAZARD == 1 && fetch_valid && update_valid && fetch_bin == update_bin;
    wire issue = o_busy && next_index < n && !stall;

    // On a stall the fetch stage holds its sample: its address is presented again.
    assign o_sample_addr = stall ? fetch_index : next_index[ADDR_WIDTH-1:0];
    assign o_hist_read_addr = fetch_bin;

    wire forward = HAZARD == 2 && written_valid && written_bin == update_bin;
    wire [31:0] bin_value = forward ? written_value : i_hist_read_data;
    assign o_hist_write_en = update_valid;
    assign o_hist_write_addr = update_bin;
    assign o_hist_write_data = bin_value + update_weight;

    always_ff @(posedge i_clk) begin
        if (i_rst) begin
            o_busy <= 1'b0;
            o_done <= 1'b0;
            o_end <= -32'sd1;
            fetch_valid <= 1'b0;
            update_valid <= 1'b0;
            written_valid <= 1'b0;
        end else if (i_start && !o_busy) begin
            o_busy <= 1'b1;
            o_done <= 1'b0;
            o_end <= -32'sd1;
            n <= i_n;
            next_index <= 32'sd0;
            fetch_valid <= 1'b0;
            update_valid <= 1'b0;
            written_valid <= 1'b0;
        end else if (o_busy) begin
            if (!stall) begin
                fetch_valid <= issue;
                fetch_index <= next_index[ADDR_WIDTH-1:0];
            end
            if (issue) begin
                next_index <= next_index + 32'sd1;
            end
            update_valid <= fetch_valid && !stall;
            update_bin <= fetch_bin;
            update_weight <= i_weight;
            written_valid <= update_valid;
            written_bin <= update_bin;
            written_value <= o_hist_write_data;
            if (update_valid) begin
                o_end <= 32'(update_bin);
            end
            if (next_index >= n && !fetch_valid && !update_valid) begin
                o_busy <= 1'b0;
                o_done <= 1'b1;
            end
        end
    end
endmodule

`default_nettype wire
