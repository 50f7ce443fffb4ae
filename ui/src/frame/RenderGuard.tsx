import { Component, type ReactNode } from "react";
import { errorText } from "../store";
import { LoadScreen } from "./LoadScreen";

/** A view that fails to draw (a record of an unexpected shape) shows the failure screen, never a blank page. */
export class RenderGuard extends Component<{ children: ReactNode; onRetry: () => void }, { error: string | null }> {
  state = { error: null as string | null };

  static getDerivedStateFromError(error: unknown) {
    return { error: errorText(error) };
  }

  componentDidCatch(error: unknown) {
    console.error("ошибка отрисовки", error);
  }

  render() {
    if (this.state.error === null) return this.props.children;
    return (
      <LoadScreen
        error={this.state.error}
        onRetry={() => {
          this.setState({ error: null });
          this.props.onRetry();
        }}
      />
    );
  }
}
